// Scanning a text eight bytes at a time, for the short searches made on
// every line (token ends, ping words), where a library call per search or
// a branch per byte would cost more than the search itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte must be the lowest");

inline uint64_t Load8(const char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline uint64_t Repeat8(char c)
{
    return 0x0101010101010101ull * static_cast<unsigned char>(c);
}

// The top bit of every byte of w that equals the byte of pattern (and
// possibly of a byte just after such a match: the lowest one is exact).
inline uint64_t MatchBytes(uint64_t w, uint64_t pattern)
{
    uint64_t x = w ^ pattern;
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// Offset of the lowest byte flagged in m, which is not 0.
inline size_t FirstFlagged(uint64_t m)
{
    return static_cast<size_t>(__builtin_ctzll(m)) / 8;
}
