#include "transforms.h"

#include <algorithm>
#include <cstring>

#include "bytescan.h"
#include "parstext.h"
#include "wordscan.h"

void JoinAroundCut(std::string_view &line, size_t start, size_t q, std::string &scratch)
{
    scratch.assign(line.data() + start, q - start);
    scratch.append(line.data() + q + 999, line.size() - q - 999);
    line = scratch;
}

bool PingTime(std::string_view &line, std::string &scratch)
{
    return KeepPingTime<std::string_view>(line, FindWord(line, "time", 0), scratch);
}

std::string_view PingTimeFrom(std::string_view line, size_t place, std::string &scratch)
{
    KeepPingTime<PaddedLine>(line, FindWordFrom(PaddedLine{line}, "time", place), scratch);
    return line;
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

// Where the run of digits that ends at end starts. The sixteen bytes
// before end are tested at once where the line has them, with no loop
// whose length varies from line to line.
[[gnu::always_inline]] inline size_t DigitsFrom(std::string_view s, size_t end)
{
    if (end >= 16) {
        const Bytes16 v = Load16(s.data() + end - 16);
        const unsigned other = ~Lanes((v > Repeat16('0' - 1)) & (v < Repeat16('9' + 1))) & 0xFFFF;
        if (other != 0)
            return end - static_cast<size_t>(__builtin_clz(other) - 16);
        end -= 16;
    }
    while (end > 0 && IsDigit(s[end - 1]))
        end--;
    return end;
}

// The start of a round-trip time that ends at end (before its spaces and
// "ms"): digits, optionally one '.' or ',' and more digits, right after an
// '=' or a '<'. Answers the position of that mark, or npos when there is
// none. Read backwards from the "ms", this is the time the first mark
// with a time after it has: a mark has at most one such time and a time
// at most one mark, in the same order, so the first "ms" that has one
// belongs to the first mark that has one.
[[gnu::always_inline]] inline size_t RttMark(std::string_view s, size_t end)
{
    const size_t none = std::string_view::npos;
    size_t j = DigitsFrom(s, end);
    if (j == end)
        return none;
    if (j >= 2 && (s[j - 1] == '.' || s[j - 1] == ',') && IsDigit(s[j - 2]))
        j = DigitsFrom(s, j - 1);
    return j > 0 && (s[j - 1] == '=' || s[j - 1] == '<') ? j - 1 : none;
}

// The first '=' or '<' with a time after it: sets from, at the '<' or after
// the '=', and end, the end of the number. False when there is none. The
// times are found by their "ms" (with no letter after it), which is rarer
// in a line than a mark; q is the first "ms". The searches are those of
// the Line s is: a padded line, or a plain one.
template <typename Line>
bool FindRtt(Line s, size_t q, size_t &from, size_t &end)
{
    const size_t none = std::string_view::npos;
    for (; q != none; q = FindWord(s, "ms", q + 1)) {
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

// Flattened: the searches inlined keep the line in registers through them.
[[gnu::flatten]] void RoundTripTime(std::string_view &line)
{
    size_t from = 0, end = 0;
    if (FindRtt(line, FindWord(line, "ms", 0), from, end))
        line = line.substr(from, end - from);
}

PaddedLine RoundTripTimeFrom(PaddedLine line, size_t q)
{
    size_t from = 0, end = 0;
    if (FindRtt(line, q, from, end))
        return PaddedLine{line.text.substr(from, end - from)};
    return line;
}
