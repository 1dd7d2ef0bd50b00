// Scanning a text sixteen bytes at a time, for the short searches made on
// every line (line ends, token ends, ping words), where a library call per
// search or a branch per byte would cost more than the search itself. GCC
// and Clang vector types: one compare instruction for sixteen bytes where
// the target has one, plain code where it has not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const char *p)
{
    Bytes16 v;
    memcpy(&v, p, 16);
    return v;
}

inline Bytes16 Repeat16(char c)
{
    return Bytes16{} + c;
}

// Bit i set where lane i of a comparison holds: the first byte is bit 0.
inline unsigned Lanes(Bytes16 match)
{
#ifdef __SSE2__
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(match));
#else
    uint64_t half[2];
    memcpy(half, &match, 16);
    auto pack = [](uint64_t x) {
        return static_cast<unsigned>(((x & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
    };
    return pack(half[0]) | pack(half[1]) << 8;
#endif
}

// Offset of the lowest bit set in lanes, which is not 0.
inline size_t FirstLane(unsigned lanes)
{
    return static_cast<size_t>(__builtin_ctz(lanes));
}
