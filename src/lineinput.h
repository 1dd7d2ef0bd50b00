// An input as a stream of lines: LF ends a line, CR is dropped (or, with
// /K, ends a line too), and on standard input a Ctrl-Z ends the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bytescan.h"
#include "wordscan.h"

// Fills buf with at most cap bytes, as many as one read gives; 0 means the
// input has ended. Errors do not return: the source raises them itself.
using ByteSource = std::function<size_t(char *buf, size_t cap)>;

// The most one read takes, unless the caller asks for another size.
const size_t kReadSize = 128 * 1024;

// A line put together across reads. Grown by realloc, which moves the pages
// of a large block instead of copying them: a line of hundreds of
// megabytes is then not copied again at every doubling.
struct JoinedLine {
    std::unique_ptr<char, void (*)(void *)> data{nullptr, free};
    size_t size = 0;
    size_t capacity = 0;
};

// A joined line's room beyond this is given back before the next read
// once the line is done with, so that one long line does not hold its
// memory for the rest of an endless stream.
const size_t kJoinedKeep = 4 << 20;

// Bytes after a read that the scans may look at, the padding of the read
// buffer (the line buffer): zeroed after every read, so that past a line
// lies the rest of the read or zeros, never an older read's bytes. A line
// of the read buffer is a padded line (PaddedLine), read up to kPastLine
// bytes past its end; the walk with a word's places (ForEachLineWithWord)
// reads a word's length more past a read's last 64 bytes.
const size_t kScanSlack = 128;
static_assert(kScanSlack >= kPastLine, "a line of the read buffer is padded");

// How far ahead of a line the LFs are listed at a time.
const size_t kListStretch = 4096;

// What a Ctrl-Z byte is: on standard input the end of the input, in the
// output of a command (binary output among it) a byte like any other.
enum CtrlZRule { kCtrlZEnds, kCtrlZIsAByte };

// What a CR is: dropped wherever it stands, or (/K) the end of a line too,
// at once, where its line holds a byte; a CR with nothing before it in its
// line ends nothing, and an LF right after a CR that ended a line (CRs
// between it and the LF aside) is part of that line end, so that CR LF is
// one end wherever the reads fall. Under kCREnds lines are taken with
// ReadOnce and TakeLine (TakePlainLines first), never with NextLine.
enum CRRule { kCRDropped, kCREnds };

struct LineInput {
    ByteSource source;
    bool ctrlZEnds;        // the rule: a read is searched for a Ctrl-Z
    bool crEnds;           // the rule: a CR ends a line (/K)
    bool afterCR = false;  // under /K: the last line ended at a CR, and
                           // only CRs came after it: an LF next is its end
    std::unique_ptr<char[]> buf;   // room for one read and the scan slack
    size_t size;           // of buf, less the slack: the most one read takes
    size_t len = 0;        // bytes of the last read, up to a Ctrl-Z that ends it
    size_t pos = 0;        // first unused byte of buf
    size_t cr = 0;         // first CR at or after pos, len when there is none
    bool ended = false;    // no further read will be made: the input ended
                           // or a Ctrl-Z cut it short
    JoinedLine joined;     // a line that spans reads or holds a CR
    bool unfinished = false;   // joined holds the start of a line whose end
                               // a later read brings (TakeLine)
    // The LFs of buf from pos up to listed, in order, found 64 bytes at a
    // time: a line's end is taken from the list, not searched for with a
    // call per line.
    std::unique_ptr<uint32_t[]> ends;
    size_t nextEnd = 0;    // the first of them at or after pos
    size_t endCount = 0;
    size_t listed = 0;

    // bufsize is below 4 GiB: the list holds positions in 32 bits.
    LineInput(ByteSource src, CtrlZRule rule = kCtrlZEnds, size_t bufsize = kReadSize,
              CRRule cr = kCRDropped);
};

// True when no further line will come. Reads only when every buffered byte
// has been used, so a complete line is never held back.
bool AtEnd(LineInput &in);

// The whole lines from the read position on that need no joining: each
// ended by LF, none holding a CR, all in the buffer now; the position
// moves past them. Empty when the next line is not of that kind. The view
// holds until the next call, and kScanSlack bytes past its end may be read.
std::string_view TakePlainLines(LineInput &in);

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

// The bytes of lines this input handed on, which the caller may rewrite in
// place, to make them shorter, until the next call: they lie in the read
// buffer or in the joined line, both the input's own, and are not read
// again.
inline char *Rewritable(std::string_view taken)
{
    return const_cast<char *>(taken.data());
}

// The next line, without its end. Call only after AtEnd answered false.
// The line is seen where it lies in the read buffer, uncopied, unless it
// spans reads or holds a CR other than that of its CR LF; the view holds
// until the next call.
std::string_view NextLine(LineInput &in);

// The same for an input read only when the caller knows a read has bytes
// or the end to give, as one of several inputs waited on together: the
// caller makes each read, and takes the lines it brought without another.

// One read. Call only once TakeLine has answered false.
void ReadOnce(LineInput &in);

// The next line whose end the reads so far brought, without its end; false
// when there is none, the start of an unfinished line kept for the next
// read. At the end of the input an unfinished line is the last line. The
// view holds until the next call.
bool TakeLine(LineInput &in, std::string_view &line);

// True once the input has ended and every line of it has been taken.
bool Drained(const LineInput &in);

// Ends the input where the reads got to: an unfinished line is the last.
void CutShort(LineInput &in);
