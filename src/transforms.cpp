#include "transforms.h"

#include <algorithm>

#include "bytescan.h"
#include "parstext.h"

namespace {

// Token n of the line; with n of 0 or less no token is ever cut, and the
// line becomes the empty token.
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

void TrimFront(int32_t n, std::string_view &line)
{
    if (n > 0)
        line.remove_prefix(std::min(line.size(), static_cast<size_t>(n)));
}

// A ping reply keeps only its round-trip time: "time=14ms TTL=57" gives 14.
// On a line that goes on past the 999 bytes cut after "ms ", what is kept
// lies on both sides of the cut: only there are the two joined, in scratch,
// and the answer is false.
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

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first '=' or '<' of s at or after i, the size of s when there is
// none.
size_t NextMark(std::string_view s, size_t i)
{
    return FindEither(s, i, '=', '<');
}

// The end of a round-trip time that starts at i: digits, optionally one
// '.' or ',' and more digits, then optional spaces and "ms" with no letter
// after it. Answers i when no time starts there.
size_t RttEnd(std::string_view s, size_t i)
{
    const size_t n = s.size();
    size_t j = i;
    while (j < n && IsDigit(s[j]))
        j++;
    if (j == i)
        return i;
    if (j + 1 < n && (s[j] == '.' || s[j] == ',') && IsDigit(s[j + 1]))
        for (j += 2; j < n && IsDigit(s[j]);)
            j++;
    size_t end = j;
    while (j < n && s[j] == ' ')
        j++;
    if (j + 2 > n || s[j] != 'm' || s[j + 1] != 's' || (j + 2 < n && IsLetter(s[j + 2])))
        return i;
    return end;
}

// The first '=' or '<' with a time after it: sets from, at the '<' or after
// the '=', and end, the end of the number. False when there is none.
bool FindRtt(std::string_view s, size_t &from, size_t &end)
{
    for (size_t i = NextMark(s, 0); i < s.size(); i = NextMark(s, i + 1)) {
        end = RttEnd(s, i + 1);
        if (end != i + 1) {
            from = s[i] == '<' ? i : i + 1;
            return true;
        }
    }
    return false;
}

// Any ping's reply keeps its round-trip time: "time=0.063 ms" gives 0.063
// and "time<1ms" <1. A line without one stays whole.
void RoundTripTime(std::string_view &line)
{
    size_t from = 0, end = 0;
    if (FindRtt(line, from, end))
        line = line.substr(from, end - from);
}

} // namespace

bool ApplyTransforms(const Transforms &tf, std::string_view &line, std::string &scratch)
{
    bool inLine = true;
    if (tf.pick)
        PickToken(tf.pickIndex, line);
    if (tf.trim)
        TrimFront(tf.trimCount, line);
    if (tf.ping)
        inLine = PingTime(line, scratch);
    if (tf.rtt)
        RoundTripTime(line);
    return inLine;
}
