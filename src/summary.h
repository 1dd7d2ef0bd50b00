// The summary of a run (/M), written to standard error when the run ends:
// how many lines, how long, the longest silence and when it began; and for
// a ping log the replies, their round-trip times and the replies lost.
// The figures are kept in memory that stays the same however long the run:
// the round-trip times in a fixed histogram of microseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bytescan.h"
#include "histogram.h"
#include "platform.h"
#include "stamp.h"
#include "transforms.h"
#include "widescan.h"

struct Summary {
    int64_t lines = 0;
    int64_t startedAt = 0;         // on the monotonic clock
    // The last read that brought bytes (or the start), and the longest
    // time between two such (or to the end), with its wall-clock start.
    int64_t bytesAt = 0;
    int64_t bytesSecond = 0;
    int64_t longest = -1;
    int64_t longestSecond = 0;
    // The ping replies: how many, the least and most time exactly, the
    // rest in the histogram.
    int64_t replies = 0;
    int64_t minMicroseconds = 0;
    int64_t maxMicroseconds = 0;
    std::vector<uint64_t> buckets;
    // The replies lost: gaps in the sequence numbers, and the lines that
    // say a reply did not come. Whether either was seen: without, the loss
    // cannot be known.
    int64_t lost = 0;
    int64_t lastSeq = -1;
    bool lossCounted = false;
    std::string scratch;           // /P's, where a line joins pieces
};

// Starts the figures at the start of the run.
void StartSummary(Summary &s, int64_t now, int64_t second);

// A read returned got bytes at now (monotonic) in the wall clock's second.
inline void NoteRead(Summary &s, size_t got, int64_t now, int64_t second)
{
    if (got == 0)
        return;
    if (now - s.bytesAt > s.longest) {
        s.longest = now - s.bytesAt;
        s.longestSecond = s.bytesSecond;
    }
    s.bytesAt = now;
    s.bytesSecond = second;
}

// The whole lines of a read, each ended by LF: their LFs counted sixteen
// bytes at a time, in byte lanes that are summed before they can wrap.
inline void CountLines(Summary &s, std::string_view lines)
{
    const Bytes16 lf = Repeat16('\n');
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t i = 0;
    int64_t count = 0;
    while (n - i >= 16) {
        // A match is -1 in its lane: four a turn, 63 turns at most.
        Bytes16 lanes = {};
        const size_t end = i + std::min((n - i) / 64, size_t(63)) * 64;
        for (; i < end; i += 64) {
            lanes -= Load16(p + i) == lf;
            lanes -= Load16(p + i + 16) == lf;
            lanes -= Load16(p + i + 32) == lf;
            lanes -= Load16(p + i + 48) == lf;
        }
        if (n - i < 64)
            for (; n - i >= 16; i += 16)
                lanes -= Load16(p + i) == lf;
        uint64_t half[2];
        memcpy(half, &lanes, 16);
        for (uint64_t x : half) {
            x = (x & 0x00FF00FF00FF00FFull) + (x >> 8 & 0x00FF00FF00FF00FFull);
            count += static_cast<int64_t>((x * 0x0001000100010001ull) >> 48);
        }
    }
    for (; i < n; i++)
        count += p[i] == '\n';
    s.lines += count;
}

// The same thirty-two bytes at a time, where HasWideScans.
WIDE_SCANS inline void CountLinesWide(Summary &s, std::string_view lines)
{
    const Bytes32 lf = Repeat32('\n');
    const char *p = lines.data();
    const size_t n = lines.size();
    size_t i = 0;
    int64_t count = 0;
    while (n - i >= 32) {
        // A match is -1 in its lane: four a turn, 63 turns at most.
        Bytes32 lanes = {};
        const size_t end = i + std::min((n - i) / 128, size_t(63)) * 128;
        for (; i < end; i += 128) {
            lanes -= Load32(p + i) == lf;
            lanes -= Load32(p + i + 32) == lf;
            lanes -= Load32(p + i + 64) == lf;
            lanes -= Load32(p + i + 96) == lf;
        }
        if (n - i < 128)
            for (; n - i >= 32; i += 32)
                lanes -= Load32(p + i) == lf;
        uint64_t quarter[4];
        memcpy(quarter, &lanes, 32);
        for (uint64_t x : quarter) {
            x = (x & 0x00FF00FF00FF00FFull) + (x >> 8 & 0x00FF00FF00FF00FFull);
            count += static_cast<int64_t>((x * 0x0001000100010001ull) >> 48);
        }
    }
    for (; i < n; i++)
        count += p[i] == '\n';
    s.lines += count;
}

// A line as it came and as the transforms kept it: with /R or /P, a reply
// reduced to its round-trip time, or a line that says a reply was lost.
void NoteReplyOrLoss(Summary &s, const Transforms &tf, std::string_view line, std::string_view kept);

// The same, and the line counted: the lines that are neither let through
// inline: most lines of
// a log that is not all replies are whole, and start with neither the "R"
// of "Request timed out." nor the "n" of "no answer yet".
inline void NoteLine(Summary &s, const Transforms &tf, std::string_view line, std::string_view kept)
{
    s.lines++;
    const bool whole = kept.data() == line.data() && kept.size() == line.size();
    if (whole && !tf.pick && !tf.trim && (line.empty() || (line[0] != 'R' && line[0] != 'n')))
        return;
    NoteReplyOrLoss(s, tf, line, kept);
}

// A reply's figures: its time, and its sequence number (-1 where it has
// none).
void NoteReplyAt(Summary &s, int64_t us, int64_t seq);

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

// A reply that /R or /P alone reduced to its time in the line, settled
// without the full rule where it is plain: a time of a few digits in the
// line, no "(DUP!)" (no ')' at the end), and for a line that starts with a
// digit, its first '=' the one after "seq". False, with nothing noted,
// for the full rule.
inline bool NoteQuickReply(Summary &s, PaddedLine line, std::string_view kept)
{
    if (line.size() == 0 || kept.data() < line.data() || kept.data() + kept.size() > line.data() + line.size() ||
        line.text.back() == ')')
        return false;
    const size_t at = static_cast<size_t>(kept.data() - line.data());
    int64_t us;
    if (!QuickMilliseconds(kept.data(), kept.size(), us))
        return false;
    const char *p = line.data();
    int64_t seq = -1;
    if (static_cast<unsigned char>(p[0] - '0') < 10) {
        const size_t eq = FirstEquals(line, at);
        if (eq == std::string_view::npos || eq < 3 || p[eq - 3] != 's' || p[eq - 2] != 'e' || p[eq - 1] != 'q' ||
            !QuickSequence(line, eq, seq))
            return false;
    }
    NoteReplyAt(s, us, seq);
    return true;
}

// NoteLine for a padded line that /R or /P alone reduced, from inside
// their walks: most replies by NoteQuickReply.
[[gnu::always_inline]] inline void NoteKeptLine(Summary &s, const Transforms &tf, PaddedLine line, std::string_view kept)
{
    s.lines++;
    const bool whole = kept.data() == line.data() && kept.size() == line.size();
    if (whole) {
        if (line.text.empty() || (line[0] != 'R' && line[0] != 'n'))
            return;
    } else if (NoteQuickReply(s, line, kept)) {
        return;
    }
    NoteReplyOrLoss(s, tf, line, kept);
}

// How the run ended, for the first line: in run mode the command's end.
struct RunEnd {
    bool command = false;          // a command was run
    bool known = false;            // and its end is known
    int code = 0;
    int signal = 0;
};

// The summary's lines, each ended by lineEnd, at now (monotonic); times in
// the stamp layout of /I and /U.
std::string SummaryText(const Summary &s, const Transforms &tf, int64_t now, const StampLayout &layout,
                        const RunEnd &end, std::string_view lineEnd);

// The round-trip time a transform kept, in microseconds: "0.045", "14",
// "14,2" (a decimal comma), "<1" as 0, as ping's own statistics count it.
// False for anything else.
bool ParseMilliseconds(std::string_view text, int64_t &microseconds);
