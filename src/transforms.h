// The line transforms /X, /T, /P and /R: what is kept of a line before it is
// stamped. Plain functions over a view of the line; nothing is copied but
// the two pieces /P leaves of a line it cuts in the middle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytescan.h"
#include "widescan.h"
#include "parstext.h"
#include "wordscan.h"

// What the switches X, T, P and R ask for.
struct Transforms {
    bool pick = false;     // /X
    int32_t pickIndex = 0;
    bool trim = false;     // /T
    int32_t trimCount = 0;
    bool ping = false;     // /P
    bool rtt = false;      // /R
};

// Whether any of them is asked for.
inline bool ChangesLines(const Transforms &tf)
{
    return tf.pick || tf.trim || tf.ping || tf.rtt;
}

// /X: token n of the line; with n of 0 or less no token is ever cut, and
// the line becomes the empty token.
inline void PickToken(int32_t n, std::string_view &line)
{
    size_t start = 0, len = 0;
    if (n > 0)
        FindNthToken(line, n, start, len);
    line = std::string_view(line.data() + start, len);
}

// The same for a padded line. Inline, as the other forms for a padded
// line below: they run in the loop over a read's lines, where a call would
// cost more than most lines' own work.
inline void PickToken(int32_t n, PaddedLine &line)
{
    size_t start = 0, len = 0;
    if (n > 0)
        FindNthToken(line, n, start, len);
    line = PaddedLine{std::string_view(line.data() + start, len)};
}

// The same for a function compiled for AVX2 (WIDE_SCANS), with n of 1 or
// more and nth = NthStart(n), made once for the run's lines.
WIDE_SCANS inline void PickTokenWide(int32_t n, uint64_t nth, PaddedLine &line)
{
    size_t start, len;
    FindNthTokenWide(line, n, nth, start, len);
    line = PaddedLine{std::string_view(line.data() + start, len)};
}

// /T: the line without its first n bytes.
inline void TrimFront(int32_t n, std::string_view &line)
{
    if (n > 0)
        line.remove_prefix(std::min(line.size(), static_cast<size_t>(n)));
}

// /P: a ping reply keeps only its round-trip time: "time=14ms TTL=57" gives
// 14. On a line that goes on past the 999 bytes cut after "ms ", what is
// kept lies on both sides of the cut: only there are the two joined, in
// scratch, and the answer is false.
bool PingTime(std::string_view &line, std::string &scratch);

// The pieces /P keeps of a line that goes on past its cut, joined in
// scratch: from start up to q, where the "ms " is, and from 999 bytes past
// q on.
void JoinAroundCut(std::string_view &line, size_t start, size_t q, std::string &scratch);

// /P's rule, given where the first "time" is (npos where there is none),
// with the searches of a Line: a padded line, or a plain one. "timed out"
// holds "time", so it cannot stand before the first "time".
template <typename Line>
bool KeepPingTime(std::string_view &line, size_t p, std::string &scratch)
{
    const size_t none = std::string_view::npos;
    auto find = [&line](const auto &word, size_t from) { return FindWord(Line{line}, word, from); };
    if (p == none || find("timed out", p) != none)
        return true;
    const size_t start = std::min(p + 5, line.size());
    const size_t q = find("ms ", start);
    if (q == none || line.size() - q <= 999) {
        line = std::string_view(line.data() + start, (q == none ? line.size() : q) - start);
        return true;
    }
    JoinAroundCut(line, start, q, scratch);
    return false;
}

// /P's rule in a padded line given the first place where "time" may
// stand, by its searches: what it keeps, in scratch where it joined two
// pieces. The line goes by value, so that the loop that calls it keeps its
// own in registers.
std::string_view PingTimeFrom(std::string_view line, size_t place, std::string &scratch);

// /P's rule where the first "time" is at t and the line ends within the
// sixteen bytes from it, as on a ping reply: from one load of those bytes,
// no "timed out" where no 'd' follows the "time" (its own fifth byte and
// on), and the first "ms " from the fifth. False where a 'd' leaves it
// open.
inline bool PingTimeInSixteen(std::string_view &line, size_t t)
{
    const char *w = line.data() + t;
    const size_t rest = line.size() - t;
    const unsigned inside = (1u << rest) - 1;
    if (Equal16(w, Repeat16('d')) & inside & ~0xFu)
        return false;
    // "ms " wholly inside, from the fifth byte on.
    const unsigned ms = WordStarts(w, "ms ") & (inside >> 2) & ~0x1Fu;
    const size_t start = std::min<size_t>(5, rest);
    const size_t end = ms != 0 ? FirstLane(ms) : rest;
    line = std::string_view(w + start, end - start);
    return true;
}

// The same for a padded line, given the first place where "time" may
// stand (the line's size when there is none), as ForEachLineWithWord
// finds it: true where what is kept lies in the line, and is padded too.
inline bool PingTimeAt(std::string_view &line, size_t place, std::string &scratch)
{
    if (place + 4 <= line.size() && line.size() - place <= 16 && memcmp(line.data() + place, "time", 4) == 0 &&
        PingTimeInSixteen(line, place))
        return true;
    // No "time": the line stays whole.
    if (place >= line.size())
        return true;
    line = PingTimeFrom(line, place, scratch);
    return line.data() != scratch.data();
}

// /R: any ping's reply keeps its round-trip time: "time=0.063 ms" gives
// 0.063 and "time<1ms" <1. A line without one stays whole.
void RoundTripTime(std::string_view &line);

// The same for a padded line from the first "ms" on, given where it is
// (npos where there is none): what it keeps of the line. The line goes
// by value, so that the loop that calls it keeps its own in registers.
PaddedLine RoundTripTimeFrom(PaddedLine line, size_t q);

// The same for a padded line, given the first place where "ms" may
// stand, as for PingTimeAt. Most lines with an "ms" have their time right
// before the first one, a space or none between, and within the sixteen
// bytes before that: its digits are then found from one mask of those
// bytes, and the rule is followed byte by byte only where they do not
// settle it.
inline void RoundTripTimeAt(PaddedLine &line, size_t q)
{
    const char *p = line.data();
    if (q >= line.size())
        return;
    // No letter after the "ms": the byte there may be the line's LF.
    if (q > 16 && static_cast<unsigned char>((p[q + 2] | 0x20) - 'a') > 'z' - 'a') {
        const size_t e = q - (p[q - 1] == ' ');
        const char *w = p + e - 16;
        const unsigned digits = DigitLanes16(w);
        // The highest lane that is no digit; the time's last, 15, is one.
        unsigned other = ~digits & 0xFFFF;
        if (other - 1 < 0x7FFF) {
            unsigned k = LastLane(other);
            // A '.' or ',' with a digit before it: the digits before that.
            if ((w[k] | 2) == '.' && (digits << 1 >> k & 1)) {
                other &= (1u << k) - 1;
                k = other != 0 ? LastLane(other) : 16;
            }
            // An '=' or a '<' (0x3D, 0x3C) before the time.
            if (k < 16 && (w[k] | 1) == '=') {
                const size_t from = e - 16 + k + (w[k] == '=');
                line = PaddedLine{std::string_view(p + from, e - from)};
                return;
            }
        }
    }
    line = RoundTripTimeFrom(line, q);
}

// Reduces line to the part of it the switches keep: a view of the line
// handed in, or of scratch where /P cut 999 bytes out of the middle of it.
// Scratch is reused from line to line, so that a join costs no allocation
// once it has grown. The answer holds while both are left alone. False
// where the answer lies in scratch. Inline, for the loop over a read's
// lines: a call per line would cost /T a third of its time.
inline bool ApplyTransforms(const Transforms &tf, std::string_view &line, std::string &scratch)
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
