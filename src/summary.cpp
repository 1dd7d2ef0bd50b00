#include "summary.h"

#include <algorithm>
#include <cstring>

namespace {

const int64_t kSecond = 1000000000;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number after the '=' at eq: -1 where no digit follows it.
int64_t SequenceAfter(std::string_view line, size_t eq)
{
    int64_t seq = -1;
    for (size_t i = eq + 1; i < line.size() && IsDigit(line[i]) && seq < (int64_t(1) << 40); i++)
        seq = (seq < 0 ? 0 : seq * 10) + (line[i] - '0');
    return seq;
}

// The sequence number of a reply or of a line that says one is missing:
// icmp_seq=N (iputils, and its "no answer yet for icmp_seq=N"), seq=N
// (busybox), before the end given (a reply's time). -1 where there is
// none. Each '=' is looked at: a reply has two or three.
int64_t SequenceNumber(std::string_view line, size_t end = std::string_view::npos)
{
    const char *p = line.data();
    const size_t n = std::min(end, line.size());
    for (size_t at = 0; at < n; at++) {
        const void *eq = memchr(p + at, '=', n - at);
        if (eq == nullptr)
            return -1;
        at = static_cast<size_t>(static_cast<const char *>(eq) - p);
        if (at < 3 || p[at - 3] != 's' || p[at - 2] != 'e' || p[at - 1] != 'q')
            continue;
        return SequenceAfter(line, at);
    }
    return -1;
}

// A sequence number seen: the numbers skipped since the last are lost. A
// number at or below the last (a duplicate, a late reply, a wrap) counts
// nothing.
void NoteSequence(Summary &s, int64_t seq)
{
    if (seq < 0)
        return;
    s.lossCounted = true;
    if (s.lastSeq >= 0 && seq > s.lastSeq + 1)
        s.lost += seq - s.lastSeq - 1;
    s.lastSeq = std::max(s.lastSeq, seq);
}

// A reply's time.
void NoteTime(Summary &s, int64_t us)
{
    if (s.replies == 0 || us < s.minMicroseconds)
        s.minMicroseconds = us;
    if (s.replies == 0 || us > s.maxMicroseconds)
        s.maxMicroseconds = us;
    s.replies++;
    s.buckets[RttBucket(us)]++;
}

// A reply, its time at (a place in the line, or its size), the sequence
// number before it: only where the line starts as iputils' and busybox's
// replies do, "64 bytes from"; Windows' have none.
void NoteReply(Summary &s, int64_t us, std::string_view line, size_t at)
{
    NoteTime(s, us);
    if (IsDigit(line[0]))
        NoteSequence(s, SequenceNumber(line, at));
}

// A line that says a reply did not come: Windows' "Request timed out.",
// and iputils' "no answer yet for icmp_seq=N" under -O, whose number then
// counts as seen, so that the gap before the next reply does not count it
// again.
bool NoteLoss(Summary &s, std::string_view line)
{
    const std::string_view noAnswer = "no answer yet";
    if (line == "Request timed out.") {
        s.lost++;
        s.lossCounted = true;
        return true;
    }
    if (line.substr(0, noAnswer.size()) != noAnswer)
        return false;
    const int64_t seq = SequenceNumber(line);
    if (seq >= 0 && seq <= s.lastSeq)
        return true;
    NoteSequence(s, seq);
    s.lost++;
    s.lossCounted = true;
    return true;
}

// What /R or /P alone leaves of the line: the other transforms may make a
// line of any text look like a number.
std::string_view TimeOf(Summary &s, const Transforms &tf, std::string_view line)
{
    if (tf.ping)
        PingTime(line, s.scratch);
    if (tf.rtt)
        RoundTripTime(line);
    return line;
}

// The replies' percentile, from the histogram and the least and most time.
int64_t Percentile(const Summary &s, int p)
{
    return ::Percentile(s.buckets, static_cast<uint64_t>(s.replies), s.minMicroseconds, s.maxMicroseconds, p);
}

std::string Plural(int64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Seconds as h:mm:ss.
std::string Duration(int64_t seconds)
{
    std::string text = std::to_string(seconds / 3600) + ":";
    AppendDigits(text, static_cast<int>(seconds / 60 % 60), 2);
    text += ":";
    AppendDigits(text, static_cast<int>(seconds % 60), 2);
    return text;
}

std::string StampOf(int64_t second, const StampLayout &layout)
{
    StampLayout whole = layout;
    whole.fraction = 0;
    std::string text;
    FormatStamp(layout.utc ? UtcTime(second) : platform::ToLocal(second), whole, text);
    return text;
}

std::string EndText(const RunEnd &end)
{
    if (!end.command)
        return "";
    if (!end.known)
        return ", exit --";
    return end.signal != 0 ? ", signal " + std::to_string(end.signal) : ", exit " + std::to_string(end.code);
}

std::string LossText(const Summary &s)
{
    if (!s.lossCounted)
        return "-- lost (-- %)";
    // Tenths of a percent, cut.
    const int64_t tenths = s.lost * 1000 / (s.lost + s.replies);
    return std::to_string(s.lost) + " lost (" + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + " %)";
}

} // namespace

void StartSummary(Summary &s, int64_t now, int64_t second)
{
    s.startedAt = s.bytesAt = now;
    s.bytesSecond = second;
    s.buckets.assign(kRttBuckets, 0);
}

void NoteReplyOrLoss(Summary &s, const Transforms &tf, std::string_view line, std::string_view kept)
{
    if (tf.pick || tf.trim)
        kept = TimeOf(s, tf, line);
    int64_t us = 0;
    const bool reduced = kept.data() != line.data() || kept.size() != line.size();
    // A duplicate is no further reply, as ping's own statistics count.
    const std::string_view dup = "(DUP!)";
    if (reduced && !line.empty() && line.back() == ')' && line.size() >= dup.size() &&
        line.substr(line.size() - dup.size()) == dup)
        return;
    if (reduced && ParseMilliseconds(kept, us)) {
        const bool inLine = kept.data() >= line.data() && kept.data() <= line.data() + line.size();
        return NoteReply(s, us, line, inLine ? static_cast<size_t>(kept.data() - line.data()) : line.size());
    }
    NoteLoss(s, line);
}

void NoteReplyAt(Summary &s, int64_t us, int64_t seq)
{
    NoteTime(s, us);
    NoteSequence(s, seq);
}

bool ParseMilliseconds(std::string_view text, int64_t &microseconds)
{
    if (text == "<1") {
        microseconds = 0;
        return true;
    }
    size_t i = 0;
    int64_t whole = 0;
    for (; i < text.size() && IsDigit(text[i]) && whole < (int64_t(1) << 40); i++)
        whole = whole * 10 + (text[i] - '0');
    if (i == 0)
        return false;
    int64_t fraction = 0, scale = 1000;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        for (i++; i < text.size() && IsDigit(text[i]); i++) {
            if (scale > 1) {
                scale /= 10;
                fraction += (text[i] - '0') * scale;
            }
        }
    }
    // What /P keeps of a reply whose "ms" follows a space: "0.045 ms".
    const std::string_view rest = text.substr(i);
    if (!rest.empty() && rest != " ms")
        return false;
    microseconds = whole * 1000 + fraction;
    return true;
}

std::string SummaryText(const Summary &s, const Transforms &tf, int64_t now, const StampLayout &layout,
                        const RunEnd &end, std::string_view lineEnd)
{
    // The silence since the last bytes counts too.
    const bool toTheEnd = now - s.bytesAt > s.longest;
    const int64_t longest = toTheEnd ? now - s.bytesAt : s.longest;
    const int64_t from = toTheEnd ? s.bytesSecond : s.longestSecond;
    const std::string head = "chronoscriber: ";
    std::string text = head + Plural(s.lines, "line", "lines") + " in " +
                       Duration((now - s.startedAt) / kSecond) + ", longest silence " +
                       std::to_string(longest / kSecond) + " s from " + StampOf(from, layout) +
                       EndText(end) + std::string(lineEnd);
    if ((tf.rtt || tf.ping) && s.replies > 0)
        text += head + Plural(s.replies, "ping reply", "ping replies") + ", round-trip min " +
                MillisecondsText(s.minMicroseconds) + " median " + MillisecondsText(Percentile(s, 50)) +
                " p95 " + MillisecondsText(Percentile(s, 95)) + " max " + MillisecondsText(s.maxMicroseconds) +
                " ms; " + LossText(s) + std::string(lineEnd);
    return text;
}
