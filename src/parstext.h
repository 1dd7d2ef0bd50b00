// Finding the delimited tokens of a text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytescan.h"
#include "widescan.h"

// Where token n of text lies (n of 1 or more): sets start and len, len 0
// for the empty token. A token is found by stripping leading bytes <= 32,
// then running to the first space or tab; the next one starts after that
// byte. Once text is used up every further token is empty. Nothing is
// moved.
void FindNthToken(std::string_view text, int32_t n, size_t &start, size_t &len);

// Token n of a text of over 32 bytes from its first 32 alone, where that
// settles it: where they hold no byte below 32 (a tab among them), the
// tokens are the runs of bytes other than a space, and token n the n-th
// run, found from a mask of their spaces with no loop over the bytes.
// False where they hold such a byte, or the token may go on past them.
inline bool FindNthTokenInFirst32(const char *p, int32_t n, size_t &start, size_t &len)
{
    const UBytes16 a = LoadUnsigned16(p), b = LoadUnsigned16(p + 16);
    if (Lanes((a < b ? a : b) < 32) != 0)
        return false;
    // Blank: a space, or past the 32.
    const uint64_t blank = Lanes(a == ' ') | static_cast<uint64_t>(Lanes(b == ' ')) << 16 | ~uint64_t(0) << 32;
    // Where the runs start, n - 1 of them cleared: at most the 16 there
    // may be.
    uint64_t starts = ~blank & (blank << 1 | 1);
    for (int32_t i = std::min(n, 17); --i > 0;)
        starts &= starts - 1;
    if (starts == 0)
        return false;
    start = FirstBit(starts);
    len = FirstBit(blank >> start);
    return start + len < 32;
}

// What FindNthTokenInFirst32Wide is given for token n (n of 1 or more):
// the bit of the start it takes, the seventeenth for any n past 16, as
// only 16 runs fit in 32 bytes. Made once for a run's lines.
inline uint64_t NthStart(int32_t n)
{
    return 1ull << (std::min(n, 17) - 1);
}

// The same answer from one 32-byte load and the n-th start taken at once,
// for a function compiled for it (WIDE_SCANS); nth is NthStart(n).
WIDE_SCANS inline bool FindNthTokenInFirst32Wide(const char *p, uint64_t nth, size_t &start, size_t &len)
{
    if (ControlLanes32(p) != 0)
        return false;
    const uint64_t blank = Lanes32(Load32(p) == Repeat32(' ')) | ~uint64_t(0) << 32;
    const uint64_t starts = NthBit(~blank & (blank << 1 | 1), nth);
    if (starts == 0)
        return false;
    start = FirstBit(starts);
    len = FirstBit(blank >> start);
    return start + len < 32;
}

// The same as FindNthToken, token by token, in a padded line, where each
// token's end is found with no window pulled back to stay inside the
// text.
void FindNthTokenByToken(PaddedLine text, int32_t n, size_t &start, size_t &len);

// The same for a padded line: from the first 32 bytes where they settle
// it, as for most lines.
inline void FindNthToken(PaddedLine text, int32_t n, size_t &start, size_t &len)
{
    if (text.size() <= 32 || !FindNthTokenInFirst32(text.data(), n, start, len))
        FindNthTokenByToken(text, n, start, len);
}

// The same for a function compiled for AVX2 (WIDE_SCANS); nth is
// NthStart(n).
WIDE_SCANS inline void FindNthTokenWide(PaddedLine text, int32_t n, uint64_t nth, size_t &start, size_t &len)
{
    if (text.size() <= 32 || !FindNthTokenInFirst32Wide(text.data(), nth, start, len))
        FindNthTokenByToken(text, n, start, len);
}
