// The byte scans of the summary (/M): a read's lines counted, and a ping
// reply's time and sequence number read from masks of their digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string_view>

#include "bytescan.h"
#include "widescan.h"

// The counts of LFs in byte lanes: unsigned, so that a lane that passes
// 127 is no overflow; a lane is summed before it could pass 255.
typedef unsigned char LFCounts16 __attribute__((vector_size(16)));
typedef unsigned char LFCounts32 __attribute__((vector_size(32)));

// The lines of a read, each ended by LF: their LFs counted sixteen
// bytes at a time, in byte lanes that are summed before they can wrap.
inline int64_t CountLines(std::string_view lines)
{
    const Bytes16 lf = Repeat16('\n');
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t i = 0;
    int64_t count = 0;
    while (n - i >= 16) {
        // A match is all ones in its lane, one more once subtracted: four
        // a turn, 63 turns at most.
        LFCounts16 lanes = {};
        const size_t end = i + std::min((n - i) / 64, size_t(63)) * 64;
        for (; i < end; i += 64) {
            lanes -= (LFCounts16)(Load16(p + i) == lf);
            lanes -= (LFCounts16)(Load16(p + i + 16) == lf);
            lanes -= (LFCounts16)(Load16(p + i + 32) == lf);
            lanes -= (LFCounts16)(Load16(p + i + 48) == lf);
        }
        if (n - i < 64)
            for (; n - i >= 16; i += 16)
                lanes -= (LFCounts16)(Load16(p + i) == lf);
        uint64_t half[2];
        memcpy(half, &lanes, 16);
        for (uint64_t x : half) {
            x = (x & 0x00FF00FF00FF00FFull) + (x >> 8 & 0x00FF00FF00FF00FFull);
            count += static_cast<int64_t>((x * 0x0001000100010001ull) >> 48);
        }
    }
    for (; i < n; i++)
        count += p[i] == '\n';
    return count;
}

// The same thirty-two bytes at a time, where HasWideScans.
WIDE_SCANS inline int64_t CountLinesWide(std::string_view lines)
{
    const Bytes32 lf = Repeat32('\n');
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t i = 0;
    int64_t count = 0;
    while (n - i >= 32) {
        // A match is all ones in its lane, one more once subtracted: four
        // a turn, 63 turns at most.
        LFCounts32 lanes = {};
        const size_t end = i + std::min((n - i) / 128, size_t(63)) * 128;
        for (; i < end; i += 128) {
            lanes -= (LFCounts32)(Load32(p + i) == lf);
            lanes -= (LFCounts32)(Load32(p + i + 32) == lf);
            lanes -= (LFCounts32)(Load32(p + i + 64) == lf);
            lanes -= (LFCounts32)(Load32(p + i + 96) == lf);
        }
        if (n - i < 128)
            for (; n - i >= 32; i += 32)
                lanes -= (LFCounts32)(Load32(p + i) == lf);
        uint64_t quarter[4];
        memcpy(quarter, &lanes, 32);
        for (uint64_t x : quarter) {
            x = (x & 0x00FF00FF00FF00FFull) + (x >> 8 & 0x00FF00FF00FF00FFull);
            count += static_cast<int64_t>((x * 0x0001000100010001ull) >> 48);
        }
    }
    for (; i < n; i++)
        count += p[i] == '\n';
    return count;
}

// The value of the k digits at p, 1 to 8, from one load: the digits'
// bytes put together in pairs, the pairs in fours, the fours in eight.
inline int64_t EightDigits(const char *p, size_t k)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t x;
    memcpy(&x, p, 8);
    // The first digit in the highest byte of those taken, zeros before.
    x = (x - 0x3030303030303030ull) << (8 * (8 - k));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
    return static_cast<int64_t>(x);
#else
    int64_t v = 0;
    for (size_t i = 0; i < k; i++)
        v = v * 10 + (p[i] - '0');
    return v;
#endif
}

// The digits at the start of the n bytes at p, which may be read sixteen
// bytes on: one bit each.
inline unsigned LeadingDigitLanes(const char *p, size_t n)
{
    return DigitLanes16(p) & (n >= 16 ? 0xFFFFu : (1u << n) - 1);
}

// The round-trip time of ParseMilliseconds where the text is a plain one,
// the n bytes at p, which may be read sixteen bytes on: up to eight
// digits, then a '.' or ',' and digits, then " ms" or nothing, all in
// sixteen bytes; from one mask of the digits, with no division. False
// where it is not, for the full rule to settle.
inline bool QuickMilliseconds(const char *p, size_t n, int64_t &microseconds)
{
    const unsigned digits = LeadingDigitLanes(p, n);
    size_t i = FirstLane(~digits);
    if (i == 0 || i > 8)
        return false;
    const int64_t whole = EightDigits(p, i);
    int64_t fraction = 0;
    if (i < n && (p[i] == '.' || p[i] == ',')) {
        const size_t f = FirstLane(~(digits >> (i + 1)));
        if (i + 1 + f >= 16)
            return false;
        // The first three digits, the rest cut.
        const char *d = p + i + 1;
        if (f >= 1)
            fraction += (d[0] - '0') * 100;
        if (f >= 2)
            fraction += (d[1] - '0') * 10;
        if (f >= 3)
            fraction += d[2] - '0';
        i += 1 + f;
    }
    if (i != n && !(n - i == 3 && memcmp(p + i, " ms", 3) == 0))
        return false;
    microseconds = whole * 1000 + fraction;
    return true;
}

// The number after the '=' at eq in a padded line, of up to eight digits
// (-1 where no digit follows): false where it has more, for the full rule.
inline bool QuickSequence(PaddedLine line, size_t eq, int64_t &seq)
{
    const size_t k = FirstLane(~LeadingDigitLanes(line.data() + eq + 1, line.size() - eq - 1));
    if (k > 8)
        return false;
    seq = k == 0 ? -1 : EightDigits(line.data() + eq + 1, k);
    return true;
}

// The place of the first '=' in the line before end, sixteen bytes at a
// time (end of the line or less): npos where there is none.
inline size_t FirstEquals(PaddedLine line, size_t end)
{
    const Bytes16 eq = Repeat16('=');
    for (size_t b = 0; b < end; b += 16) {
        const unsigned m = Equal16(line.data() + b, eq);
        if (m != 0) {
            const size_t at = b + FirstLane(m);
            return at < end ? at : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}
