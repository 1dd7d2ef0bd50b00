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
// The 999 bytes cut after "ms " leave a second piece, tail, only on a line
// longer than that.
void PingTime(std::string_view &line, std::string_view &tail)
{
    const size_t none = std::string_view::npos;
    // "timed out" holds "time", so it cannot stand before the first "time".
    size_t p = FindWord(line, "time", 0);
    if (p == none || FindWord(line, "timed out", p) != none)
        return;
    size_t start = std::min(p + 5, line.size());
    size_t q = FindWord(line, "ms ", start);
    if (q == none || line.size() - q <= 999) {
        line = line.substr(start, q == none ? none : q - start);
        return;
    }
    tail = line.substr(q + 999);
    line = line.substr(start, q - start);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Byte i of what the steps before left: line, then tail.
char At(std::string_view line, std::string_view tail, size_t i)
{
    return i < line.size() ? line[i] : tail[i - line.size()];
}

// The end of a round-trip time that starts at i: digits, optionally one
// '.' or ',' and more digits, then optional spaces and "ms" with no letter
// after it. Answers i when no time starts there.
size_t RttEnd(std::string_view line, std::string_view tail, size_t i)
{
    const size_t n = line.size() + tail.size();
    size_t j = i;
    while (j < n && IsDigit(At(line, tail, j)))
        j++;
    if (j == i)
        return i;
    char c = j + 1 < n ? At(line, tail, j) : 0;
    if ((c == '.' || c == ',') && IsDigit(At(line, tail, j + 1)))
        for (j += 2; j < n && IsDigit(At(line, tail, j));)
            j++;
    size_t end = j;
    while (j < n && At(line, tail, j) == ' ')
        j++;
    if (j + 2 > n || At(line, tail, j) != 'm' || At(line, tail, j + 1) != 's' ||
        (j + 2 < n && IsLetter(At(line, tail, j + 2))))
        return i;
    return end;
}

// Keeps bytes from to end of line and tail taken together, in the same
// two pieces.
void Keep(std::string_view &line, std::string_view &tail, size_t from, size_t end)
{
    const size_t l = line.size();
    const size_t tailFrom = std::max(from, l) - l, tailEnd = std::max(end, l) - l;
    line = line.substr(std::min(from, l), std::min(end, l) - std::min(from, l));
    tail = tail.substr(tailFrom, tailEnd - tailFrom);
}

// Any ping's reply keeps its round-trip time: the first '=' or '<' with a
// time after it, "time=0.063 ms" giving 0.063 and "time<1ms" <1. A line
// without one stays whole.
void RoundTripTime(std::string_view &line, std::string_view &tail)
{
    // No time without "ms": most lines are passed over in one scan.
    if (tail.empty() && FindWord(line, "ms", 0) == std::string_view::npos)
        return;
    const size_t n = line.size() + tail.size();
    for (size_t i = 0; i + 1 < n; i++) {
        char c = At(line, tail, i);
        if (c != '=' && c != '<')
            continue;
        size_t end = RttEnd(line, tail, i + 1);
        if (end != i + 1) {
            Keep(line, tail, c == '<' ? i : i + 1, end);
            return;
        }
    }
}

} // namespace

Transforms ReadTransforms(const ArgList &args)
{
    Transforms tf;
    tf.pick = SwitchPresent(args, 'X');
    tf.pickIndex = SwitchValue(args, 'X');
    tf.trim = SwitchPresent(args, 'T');
    tf.trimCount = SwitchValue(args, 'T');
    tf.ping = SwitchPresent(args, 'P');
    tf.rtt = SwitchPresent(args, 'R');
    return tf;
}

void ApplyTransforms(const Transforms &tf, std::string_view &line, std::string_view &tail)
{
    tail = line.substr(line.size());
    if (tf.pick)
        PickToken(tf.pickIndex, line);
    if (tf.trim)
        TrimFront(tf.trimCount, line);
    if (tf.ping)
        PingTime(line, tail);
    if (tf.rtt)
        RoundTripTime(line, tail);
}
