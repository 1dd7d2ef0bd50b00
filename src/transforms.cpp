#include "transforms.h"

#include <algorithm>

#include "bytescan.h"
#include "parstext.h"

void PickToken(int32_t n, std::string_view &line)
{
    if (n <= 0) {
        line = line.substr(0, 0);
        return;
    }
    size_t start, len;
    FindNthToken(line, n, ' ', start, len);
    line = line.substr(start, len);
}

void PickTokenInPlace(int32_t n, std::string_view &line)
{
    if (n <= 0) {
        line = line.substr(0, 0);
        return;
    }
    size_t start, len;
    FindNthTokenInPlace(line, n, start, len);
    line = line.substr(start, len);
}

bool PingTime(std::string_view &line, std::string &scratch)
{
    const size_t none = std::string_view::npos;
    // "timed out" holds "time", so it cannot stand before the first "time".
    size_t p = FindWord(line, "time", 0);
    if (p == none || FindWord(line, "timed out", p) != none)
        return true;
    size_t start = std::min(p + 5, line.size());
    size_t q = FindWord(line, "ms ", start);
    if (q == none || line.size() - q <= 999) {
        line = line.substr(start, q == none ? none : q - start);
        return true;
    }
    scratch.assign(line.data() + start, q - start);
    scratch.append(line.data() + q + 999, line.size() - q - 999);
    line = scratch;
    return false;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The start of a round-trip time that ends at end (before its spaces and
// "ms"): digits, optionally one '.' or ',' and more digits, right after an
// '=' or a '<'. Answers the position of that mark, or npos when there is
// none. Read backwards from the "ms", this is the time the first mark
// with a time after it has: a mark has at most one such time and a time
// at most one mark, in the same order, so the first "ms" that has one
// belongs to the first mark that has one.
size_t RttMark(std::string_view s, size_t end)
{
    const size_t none = std::string_view::npos;
    size_t j = end;
    while (j > 0 && IsDigit(s[j - 1]))
        j--;
    if (j == end)
        return none;
    if (j >= 2 && (s[j - 1] == '.' || s[j - 1] == ',') && IsDigit(s[j - 2]))
        for (j -= 2; j > 0 && IsDigit(s[j - 1]);)
            j--;
    return j > 0 && (s[j - 1] == '=' || s[j - 1] == '<') ? j - 1 : none;
}

// The first '=' or '<' with a time after it: sets from, at the '<' or after
// the '=', and end, the end of the number. False when there is none. The
// times are found by their "ms" (with no letter after it), which is rarer
// in a line than a mark.
bool FindRtt(std::string_view s, size_t &from, size_t &end)
{
    const size_t none = std::string_view::npos;
    for (size_t q = FindWord(s, "ms", 0); q != none; q = FindWord(s, "ms", q + 1)) {
        if (q + 2 < s.size() && IsLetter(s[q + 2]))
            continue;
        size_t e = q;
        while (e > 0 && s[e - 1] == ' ')
            e--;
        size_t mark = RttMark(s, e);
        if (mark != none) {
            from = s[mark] == '<' ? mark : mark + 1;
            end = e;
            return true;
        }
    }
    return false;
}

} // namespace

void RoundTripTime(std::string_view &line)
{
    size_t from = 0, end = 0;
    if (FindRtt(line, from, end))
        line = line.substr(from, end - from);
}
