#include "parstext.h"

#include "bytescan.h"

namespace {

// Looks at text from from on, sets start and len to the token found
// there, and answers where the text after it begins (text.size() when
// nothing is left).
inline size_t FindToken(std::string_view text, size_t from, char delim, size_t &start, size_t &len)
{
    const char *p = text.data();
    size_t size = text.size();
    while (from < size && static_cast<unsigned char>(p[from]) <= 32)
        from++;
    // A space delimiter ends at a tab too.
    size_t end = FindEither(text, from, delim, delim == ' ' ? '\t' : delim);
    start = from;
    len = end - from;
    return end < size ? end + 1 : size;
}

} // namespace

void FindNthToken(std::string_view text, int32_t n, char delim, size_t &start, size_t &len)
{
    size_t from = 0;
    start = len = 0;
    for (int32_t i = 0; i < n; i++) {
        // Every further cut of a used-up text gives the empty token.
        if (from == text.size()) {
            len = 0;
            return;
        }
        from = FindToken(text, from, delim, start, len);
    }
}
