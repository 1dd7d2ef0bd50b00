// The line transforms /X, /T, /P and /R: what is kept of a line before it is
// stamped. Plain functions over a view of the line; nothing is copied but
// the two pieces /P leaves of a line it cuts in the middle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the switches X, T, P and R ask for.
struct Transforms {
    bool pick = false;     // /X
    int32_t pickIndex = 0;
    bool trim = false;     // /T
    int32_t trimCount = 0;
    bool ping = false;     // /P
    bool rtt = false;      // /R
};

// /X: token n of the line; with n of 0 or less no token is ever cut, and
// the line becomes the empty token.
void PickToken(int32_t n, std::string_view &line);

// The same for a line that may be read 15 bytes past its end.
void PickTokenInPlace(int32_t n, std::string_view &line);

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

// The same for a line of the read buffer, given the first place where
// "time" may stand (the line's size when there is none), as
// ForEachLineWithWord finds it.
bool PingTimeAt(std::string_view &line, size_t place, std::string &scratch);

// /R: any ping's reply keeps its round-trip time: "time=0.063 ms" gives
// 0.063 and "time<1ms" <1. A line without one stays whole.
void RoundTripTime(std::string_view &line);

// The same for a line of the read buffer, given the first place where
// "ms" may stand, as for PingTimeAt.
void RoundTripTimeAt(std::string_view &line, size_t place);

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
