// Thirty-two bytes at once, for the walks that look for more than the LFs
// in each byte, where the processor has AVX2 (HasWideScans): a walk
// compiled for it (WIDE_SCANS on the function) compares a 64-byte block
// in two steps, where with SSE2 alone it takes four and a copy of each
// load per compare. Every function that takes, makes or holds a Bytes32
// is compiled so, and so is none that a processor without AVX2 may run.
// Windows is left out: GCC there cannot align the stack for a spilled
// 32-byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytescan.h"

typedef char Bytes32 __attribute__((vector_size(32)));

#if defined(__x86_64__) && !defined(_WIN32)
#include <cpuid.h>

#define WIDE_SCANS __attribute__((target("avx2,bmi2")))

// Whether the processor has AVX2 and BMI2, and the system keeps the
// 32-byte registers across a switch of task. Asked of the processor
// itself, once, where a run chooses its loop: the C runtime's own
// answer would be made before main in every run.
inline bool HasWideScans()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) && (b & bit_BMI2);
}

// The bit of mask that is its n-th set one, 0 where it has fewer, given
// the bit n - 1 alone (nth): one instruction with BMI2.
WIDE_SCANS inline uint64_t NthBit(uint64_t mask, uint64_t nth)
{
    return __builtin_ia32_pdep_di(nth, mask);
}

// Bit i set where lane i of a comparison holds, as Lanes.
WIDE_SCANS inline unsigned Lanes32(Bytes32 match)
{
    return static_cast<unsigned>(__builtin_ia32_pmovmskb256(match));
}
#else
#define WIDE_SCANS

inline bool HasWideScans()
{
    return false;
}

inline unsigned Lanes32(Bytes32 match)
{
    Bytes16 half[2];
    memcpy(half, &match, 32);
    return Lanes(half[0]) | Lanes(half[1]) << 16;
}

inline uint64_t NthBit(uint64_t mask, uint64_t nth)
{
    for (; nth > 1; nth >>= 1)
        mask &= mask - 1;
    return mask & -mask;
}
#endif

WIDE_SCANS inline Bytes32 Load32(const char *p)
{
    Bytes32 v;
    memcpy(&v, p, 32);
    return v;
}

WIDE_SCANS inline Bytes32 Repeat32(char c)
{
    return Bytes32{} + c;
}

// Bit i set where byte i of the 32 at p is below 32.
WIDE_SCANS inline unsigned ControlLanes32(const char *p)
{
    typedef unsigned char UBytes32 __attribute__((vector_size(32)));
    UBytes32 v;
    memcpy(&v, p, 32);
    return Lanes32(reinterpret_cast<Bytes32>(v < 32));
}
