// Scanning bytes sixteen at a time, for the short searches made on every
// line (line ends, token ends, the words of wordscan.h), where a library
// call per search or a branch per byte would cost more than the search
// itself, and for the searches over a whole read. GCC and Clang vector
// types (SIMD without intrinsics): one compare instruction for sixteen
// bytes where the target has one, plain code where it has not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

typedef char Bytes16 __attribute__((vector_size(16)));

// The bytes past a padded line's end that its scans and copies may read:
// a 64-byte mask or move from its last byte reaches 63 past it.
const size_t kPastLine = 63;

// A line that may be read kPastLine bytes past its end, as one in the read
// buffer, whose slack they are. What lies there may be anything: a scan
// masks it off before any test, a copy is overwritten past its end. A
// view of it that ends no later is a padded line too. Wherever a function
// has a form for each, a padded line takes the fast one, and any other
// function takes it as a plain line.
struct PaddedLine {
    std::string_view text;

    const char *data() const { return text.data(); }
    size_t size() const { return text.size(); }
    char operator[](size_t i) const { return text[i]; }
    operator std::string_view() const { return text; }
};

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

// The same bytes read as unsigned, for the comparisons by size.
typedef unsigned char UBytes16 __attribute__((vector_size(16)));

inline UBytes16 LoadUnsigned16(const char *p)
{
    UBytes16 v;
    memcpy(&v, p, 16);
    return v;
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

// The same for a comparison of unsigned bytes, whose lanes are signed.
typedef signed char UnsignedMatch16 __attribute__((vector_size(16)));

inline unsigned Lanes(UnsignedMatch16 match)
{
    return Lanes(reinterpret_cast<Bytes16>(match));
}

// Bit i set where byte i of the sixteen at p is a digit.
inline unsigned DigitLanes16(const char *p)
{
    return Lanes((LoadUnsigned16(p) - '0') < 10);
}

// Bit i set where byte i of the sixteen at p is c (given as Repeat16(c)).
inline unsigned Equal16(const char *p, Bytes16 c)
{
    return Lanes(Load16(p) == c);
}

// Bit i set where byte i of the sixteen at p is a or b.
inline unsigned EitherEqual16(const char *p, Bytes16 a, Bytes16 b)
{
    Bytes16 w = Load16(p);
    return Lanes((w == a) | (w == b));
}

// Offset of the lowest bit set in lanes, which is not 0.
inline size_t FirstLane(unsigned lanes)
{
    return static_cast<size_t>(__builtin_ctz(lanes));
}

// Offset of the highest bit set in lanes, which is not 0. Written as
// 31 ^ clz, it is the one instruction bsr; 31 - clz costs three.
inline unsigned LastLane(unsigned lanes)
{
    return 31 ^ static_cast<unsigned>(__builtin_clz(lanes));
}

// Offset of the lowest bit set in a 64-bit mask, which is not 0.
inline size_t FirstBit(uint64_t mask)
{
    return static_cast<size_t>(__builtin_ctzll(mask));
}

// Bit i set where byte i of the 64 at p is c.
inline uint64_t Mask64(const char *p, char c)
{
    const Bytes16 want = Repeat16(c);
    uint64_t m = 0;
    for (int k = 0; k < 4; k++)
        m |= static_cast<uint64_t>(Equal16(p + 16 * k, want)) << (16 * k);
    return m;
}

// Position of the first c among the n bytes at p, n when there is none.
// Reads whole blocks of 64 bytes, up to 63 past p + n, which the caller's
// buffer must hold; what lies there is masked off before any test, so it
// may be unset memory. A block without c costs one test.
inline size_t ScanForByte(const char *p, size_t n, char c)
{
    const Bytes16 want = Repeat16(c);
    size_t b = 0;
    for (; n - b >= 64; b += 64) {
        const char *q = p + b;
        Bytes16 any = (Load16(q) == want) | (Load16(q + 16) == want) | (Load16(q + 32) == want) |
                      (Load16(q + 48) == want);
        if (Lanes(any) != 0)
            return b + FirstBit(Mask64(q, c));
    }
    if (b == n)
        return n;
    uint64_t m = Mask64(p + b, c) & ((1ull << (n - b)) - 1);
    return m != 0 ? b + FirstBit(m) : n;
}

// Whether c is among the n bytes at p, which may be read up to 15 bytes
// past p + n, as a padded line's may: the whole sixteens are compared
// with one test for them all, then the rest, the bytes past it masked
// off. For a test per line, where the position is of no use.
inline bool HasByte(const char *p, size_t n, char c)
{
    const Bytes16 want = Repeat16(c);
    Bytes16 any = {};
    size_t i = 0;
    for (; n - i >= 16; i += 16)
        any |= static_cast<Bytes16>(Load16(p + i) == want);
    unsigned lanes = Lanes(any);
    if (i < n)
        lanes |= Equal16(p + i, want) & ((1u << (n - i)) - 1);
    return lanes != 0;
}

// The same answer for a padded line: one mask of the 64 bytes at its
// start where it fits in them, so that most lines take one test and no
// loop, whose length would vary from line to line.
inline bool HasByte(PaddedLine line, char c)
{
    const char *p = line.data();
    const size_t n = line.size();
    if (n > 64)
        return HasByte(p, n, c);
    return n != 0 && (Mask64(p, c) & (~0ull >> (64 - n))) != 0;
}

// The same answer, for the searches over a whole read (Ctrl-Z, CR), with
// the same slack. The Windows C runtime's memchr is a loop over bytes,
// twenty times slower than ScanForByte; glibc's picks wider vector code
// for the processor at run time and is faster still (4.5 against 7.5 us a
// 128 KiB read), so there it is kept.
inline size_t FindByte(const char *p, size_t n, char c)
{
#ifdef __GLIBC__
    const void *hit = memchr(p, c, n);
    return hit ? static_cast<size_t>(static_cast<const char *>(hit) - p) : n;
#else
    return ScanForByte(p, n, c);
#endif
}

// Position of the last c among the n bytes at p, -1 (all bits set) when
// there is none. Reads whole blocks of 64 bytes from p, up to 63 past
// p + n, as ScanForByte does.
inline size_t ScanForLastByte(const char *p, size_t n, char c)
{
    size_t b = n & ~size_t(63);
    uint64_t m = b < n ? Mask64(p + b, c) & ((1ull << (n - b)) - 1) : 0;
    while (m == 0 && b != 0) {
        b -= 64;
        m = Mask64(p + b, c);
    }
    return m != 0 ? b + 63 - static_cast<size_t>(__builtin_clzll(m)) : ~size_t(0);
}

// The same answer; glibc's own is faster, as for FindByte.
inline size_t FindLastByte(const char *p, size_t n, char c)
{
#ifdef __GLIBC__
    const void *hit = memrchr(p, c, n);
    return hit ? static_cast<size_t>(static_cast<const char *>(hit) - p) : ~size_t(0);
#else
    return ScanForLastByte(p, n, c);
#endif
}

// Position of the first a or b in s at or after from; the size of s when
// neither comes. The last sixteen bytes are one load, overlapping bytes
// already seen, which are left out; only a text under sixteen bytes is
// looked at a byte at a time.
inline size_t FindEither(std::string_view s, size_t from, char a, char b)
{
    const char *p = s.data();
    const size_t n = s.size();
    const Bytes16 wantA = Repeat16(a), wantB = Repeat16(b);
    for (; from + 16 <= n; from += 16) {
        if (unsigned lanes = EitherEqual16(p + from, wantA, wantB))
            return from + FirstLane(lanes);
    }
    if (from < n && n >= 16) {
        const size_t at = n - 16;
        unsigned lanes = EitherEqual16(p + at, wantA, wantB) & (~0u << (from - at));
        return lanes != 0 ? at + FirstLane(lanes) : n;
    }
    while (from < n && p[from] != a && p[from] != b)
        from++;
    return from;
}
