// The line transforms /X, /T, /P and /R: what is kept of a line before it is
// stamped. Plain functions over a view of the line; nothing is copied but
// the two pieces /P leaves of a line it cuts in the middle.
#pragma once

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

// Reduces line to the part of it the switches keep: a view of the line
// handed in, or of scratch where /P cut 999 bytes out of the middle of it.
// Scratch is reused from line to line, so that a join costs no allocation
// once it has grown. The answer holds while both are left alone. False
// where the answer lies in scratch.
bool ApplyTransforms(const Transforms &tf, std::string_view &line, std::string &scratch);
