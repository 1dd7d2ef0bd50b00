// The walk over the whole lines of a read (what TakePlainLines gave):
// their LFs found 64 bytes at a time, with a word's first possible place
// in each line for /P and /R, and the same walks with AVX2.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytescan.h"
#include "lineinput.h"
#include "widescan.h"
#include "wordscan.h"

// Calls f with each line of what TakePlainLines gave, without its LF, a
// padded line; the LFs are found 64 bytes at a time.
template <typename F>
inline void ForEachLine(std::string_view lines, F f)
{
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t start = 0;
    for (size_t b = 0; b < n; b += 64) {
        uint64_t m = Mask64(p + b, '\n');
        if (n - b < 64)
            m &= (1ull << (n - b)) - 1;
        for (; m != 0; m &= m - 1) {
            const size_t end = b + FirstBit(m);
            f(PaddedLine{std::string_view(p + start, end - start)});
            start = end + 1;
        }
    }
}

// The LFs and the places where the word may start in the 64 bytes at q,
// in one mask, sixteen bytes at a time.
template <size_t N>
inline uint64_t LineAndWordMask(const char *q, const char (&word)[N])
{
    const Bytes16 lf = Repeat16('\n');
    uint64_t m = 0;
    for (int k = 0; k < 4; k++) {
        const char *r = q + 16 * k;
        m |= static_cast<uint64_t>(Lanes((Load16(r) == lf) | WordStartLanes(r, word))) << (16 * k);
    }
    return m;
}

// The same thirty-two bytes at a time, for a function compiled for it.
template <size_t N>
WIDE_SCANS inline uint64_t LineAndWordMask32(const char *q, const char (&word)[N])
{
    const Bytes32 lf = Repeat32('\n');
    const uint64_t low = Lanes32((Load32(q) == lf) | WordStartLanes32(q, word));
    return low | static_cast<uint64_t>(Lanes32((Load32(q + 32) == lf) | WordStartLanes32(q + 32, word))) << 32;
}

// The walk of ForEachLineWithWord, its masks made with kWide thirty-two
// bytes at a time, which only a function compiled for it (WIDE_SCANS) may
// ask for: those of
// eight blocks at a time first, then the lines they end, so that the
// vectors the masks are made with stay in registers through the one loop
// and are not saved across the calls the other may make.
template <bool kWide, size_t N, typename F>
[[gnu::always_inline]] inline void WalkLinesWithWord(std::string_view lines, const char (&word)[N], F &f)
{
    static_assert(N >= 3 && N - 2 < kScanSlack - 64, "a word of two bytes or more");
    const char *p = lines.data();
    const size_t n = lines.size();
    const size_t none = ~size_t(0);
    const size_t kBlocks = 8;
    uint64_t masks[kBlocks];
    size_t start = 0;
    size_t found = none;   // the first place of the line begun
    for (size_t c = 0; c < n; c += 64 * kBlocks) {
        const size_t blocks = std::min(kBlocks, (n - c + 63) / 64);
        for (size_t i = 0; i < blocks; i++) {
            if constexpr (kWide)
                masks[i] = LineAndWordMask32(p + c + 64 * i, word);
            else
                masks[i] = LineAndWordMask(p + c + 64 * i, word);
        }
        const size_t tail = n - c - 64 * (blocks - 1);
        if (tail < 64)
            masks[blocks - 1] &= (1ull << tail) - 1;
        for (size_t i = 0; i < blocks; i++) {
            const size_t b = c + 64 * i;
            for (uint64_t m = masks[i]; m != 0; m &= m - 1) {
                const size_t at = b + FirstBit(m);
                if (p[at] != '\n') {
                    found = std::min(found, at);
                    continue;
                }
                f(PaddedLine{std::string_view(p + start, at - start)}, std::min(found, at) - start);
                start = at + 1;
                found = none;
            }
        }
    }
}

// The LFs of the 64 bytes at q, thirty-two bytes at a time.
WIDE_SCANS inline uint64_t LineMask32(const char *q)
{
    const Bytes32 lf = Repeat32('\n');
    return Lanes32(Load32(q) == lf) | static_cast<uint64_t>(Lanes32(Load32(q + 32) == lf)) << 32;
}

// The same walk with AVX2, where HasWideScans: the LFs thirty-two bytes
// at a time, f inlined into it and compiled for AVX2 too.
template <typename F>
WIDE_SCANS void ForEachLineWide(std::string_view lines, F f)
{
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t start = 0;
    for (size_t b = 0; b < n; b += 64) {
        uint64_t m = LineMask32(p + b);
        if (n - b < 64)
            m &= (1ull << (n - b)) - 1;
        for (; m != 0; m &= m - 1) {
            const size_t end = b + FirstBit(m);
            f(PaddedLine{std::string_view(p + start, end - start)});
            start = end + 1;
        }
    }
}

// The same, with where in each line a word may first start: the first
// place WordStarts lets through, found in the same pass as the LFs. The
// places and the LFs share one mask of each 64 bytes, the two told apart
// by the byte, which for a place is the word's first and no LF: a place
// costs a turn of the loop over the mask, in place of a mask and a search
// of its own for every line. f is given the line and that place in it,
// the line's size where there is none. The other bytes of the word are
// not compared, and its last may lie past the line's end.
template <size_t N, typename F>
inline void ForEachLineWithWord(std::string_view lines, const char (&word)[N], F f)
{
    WalkLinesWithWord<false>(lines, word, f);
}

// The same walk with AVX2, where HasWideScans: f is inlined into it and
// compiled for AVX2 too.
template <size_t N, typename F>
WIDE_SCANS void ForEachLineWithWordWide(std::string_view lines, const char (&word)[N], F f)
{
    WalkLinesWithWord<true>(lines, word, f);
}
