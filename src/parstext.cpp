#include "parstext.h"

#include <algorithm>

#include "bytescan.h"

namespace {

// Looks at text from from on, sets start and len to the token found
// there, and answers where the text after it begins (text.size() when
// nothing is left).
inline size_t FindToken(std::string_view text, size_t from, size_t &start, size_t &len)
{
    const char *p = text.data();
    size_t size = text.size();
    while (from < size && static_cast<unsigned char>(p[from]) <= 32)
        from++;
    size_t end = FindEither(text, from, ' ', '\t');
    start = from;
    len = end - from;
    return end < size ? end + 1 : size;
}

void FindNth(std::string_view text, int32_t n, size_t &start, size_t &len)
{
    size_t from = 0;
    start = len = 0;
    for (int32_t i = 0; i < n; i++) {
        // Every further cut of a used-up text gives the empty token.
        if (from == text.size()) {
            len = 0;
            return;
        }
        from = FindToken(text, from, start, len);
    }
}

} // namespace

void FindNthToken(std::string_view text, int32_t n, size_t &start, size_t &len)
{
    FindNth(text, n, start, len);
}

// The in-place search in one loop: a token's end is the first space or
// tab of the sixteens from its start, a match past the text standing for
// its end, and the next token is looked for from one byte after that, the
// text used up once that reaches its end.
void FindNthTokenByToken(PaddedLine text, int32_t n, size_t &start, size_t &len)
{
    const char *p = text.data();
    const size_t size = text.size();
    const Bytes16 space = Repeat16(' '), tab = Repeat16('\t');
    size_t from = 0;
    start = len = 0;
    for (int32_t i = 0; i < n; i++) {
        if (from >= size) {
            len = 0;
            return;
        }
        // The byte first: it may be read at the text's end, and is
        // seldom a blank.
        while (static_cast<unsigned char>(p[from]) <= 32 && from < size)
            from++;
        size_t end = from;
        unsigned lanes = 0;
        while (end < size && (lanes = EitherEqual16(p + end, space, tab)) == 0)
            end += 16;
        end = lanes != 0 ? std::min(end + FirstLane(lanes), size) : size;
        start = from;
        len = end - from;
        from = end + 1;
    }
}
