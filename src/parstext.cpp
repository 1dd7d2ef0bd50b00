#include "parstext.h"

#include "bytescan.h"

namespace {

// Looks at text from from on, sets start and len to the token found
// there, and answers where the text after it begins (text.size() when
// nothing is left).
template <bool kInPlace>
inline size_t FindToken(std::string_view text, size_t from, char delim, size_t &start, size_t &len)
{
    const char *p = text.data();
    size_t size = text.size();
    while (from < size && static_cast<unsigned char>(p[from]) <= 32)
        from++;
    // A space delimiter ends at a tab too.
    const char other = delim == ' ' ? '\t' : delim;
    size_t end = kInPlace ? FindEitherInPlace(text, from, delim, other) : FindEither(text, from, delim, other);
    start = from;
    len = end - from;
    return end < size ? end + 1 : size;
}

template <bool kInPlace>
void FindNth(std::string_view text, int32_t n, char delim, size_t &start, size_t &len)
{
    size_t from = 0;
    start = len = 0;
    for (int32_t i = 0; i < n; i++) {
        // Every further cut of a used-up text gives the empty token.
        if (from == text.size()) {
            len = 0;
            return;
        }
        from = FindToken<kInPlace>(text, from, delim, start, len);
    }
}

} // namespace

void FindNthToken(std::string_view text, int32_t n, char delim, size_t &start, size_t &len)
{
    FindNth<false>(text, n, delim, start, len);
}

void FindNthTokenInPlace(std::string_view text, int32_t n, size_t &start, size_t &len)
{
    FindNth<true>(text, n, ' ', start, len);
}
