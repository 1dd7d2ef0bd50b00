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
#include "summaryscan.h"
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
