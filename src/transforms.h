// The line transforms /X, /T, /P and /R: what is kept of a line before it is
// stamped. Plain functions over a view of the line; nothing is copied.
#pragma once

#include <cstdint>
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

// Reduces line to the part of it the switches keep, line then tail: tail
// is empty but where Ping Mode cuts its 999 bytes out of a longer line (or
// the round-trip time /R keeps spans that cut), and both view pieces of the
// line handed in.
void ApplyTransforms(const Transforms &tf, std::string_view &line, std::string_view &tail);
