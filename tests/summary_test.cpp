// The summary's figures: the round-trip times read back, the percentiles,
// the replies lost and the text of both lines.
#include "summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int64_t kSecond = 1000000000;

Transforms Rtt()
{
    Transforms tf;
    tf.rtt = true;
    return tf;
}

// A run of the given lines under /R, each at the start; the text at the
// end, a second later.
std::string SummaryOf(const std::vector<std::string> &lines, const Transforms &tf = Rtt())
{
    Summary s;
    StartSummary(s, 0, 1800000000);
    for (const std::string &line : lines) {
        std::string_view kept = line;
        std::string scratch;
        ApplyTransforms(tf, kept, scratch);
        NoteLine(s, tf, line, kept);
    }
    StampLayout utc;
    utc.iso = true;
    utc.utc = true;
    return SummaryText(s, tf, kSecond, utc, RunEnd(), "\n");
}

std::string Reply(int seq, const std::string &time)
{
    return "64 bytes from 192.0.2.1: icmp_seq=" + std::to_string(seq) + " ttl=57 time=" + time + " ms";
}

TEST(SummaryTest, RoundTripTimesReadBack)
{
    struct {
        const char *text;
        bool ok;
        int64_t us;
    } cases[] = {
        {"0.045", true, 45}, {"14", true, 14000}, {"14,2", true, 14200}, {"<1", true, 0},
        {"0.0456", true, 45}, {"1.5 ms", true, 1500}, {"120.000", true, 120000},
        {"", false, 0}, {"ms", false, 0}, {".5", false, 0}, {"12x", false, 0}, {"<2", false, 0},
    };
    for (const auto &c : cases) {
        int64_t us = -1;
        EXPECT_EQ(c.ok, ParseMilliseconds(c.text, us)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.us, us) << c.text;
        }
    }
}

TEST(SummaryTest, FiguresOfATranscript)
{
    // 20 replies of 1..20 ms, seq 1..24 with 21 and 22 missing, and a
    // no-answer line for 23 that the next reply's gap must not count again.
    std::vector<std::string> lines = {"PING host (192.0.2.1) 56(84) bytes of data."};
    for (int i = 1; i <= 20; i++)
        lines.push_back(Reply(i, std::to_string(i) + ".000"));
    lines.push_back("no answer yet for icmp_seq=23");
    lines.push_back(Reply(24, "0.500"));
    EXPECT_EQ("chronoscriber: 23 lines in 0:00:01, longest silence 1 s from 2027-01-15T08:00:00Z\n"
              "chronoscriber: 21 ping replies, round-trip min 0.500 median 10.0 p95 19.0 max 20.0 ms; "
              "3 lost (12.5 %)\n",
              SummaryOf(lines));
}

TEST(SummaryTest, LossesOfEachKind)
{
    const struct {
        std::vector<std::string> lines;
        const char *loss;
    } cases[] = {
        {{Reply(1, "1.0"), Reply(2, "1.0")}, "0 lost (0.0 %)"},
        {{Reply(1, "1.0"), Reply(5, "1.0")}, "3 lost (60.0 %)"},
        // A repeated number and a late reply count nothing.
        {{Reply(3, "1.0"), Reply(3, "1.0"), Reply(2, "1.0")}, "0 lost (0.0 %)"},
        // busybox
        {{"64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.063 ms", "64 bytes from 127.0.0.1: seq=2 ttl=64 time=0.063 ms"},
         "1 lost (33.3 %)"},
        // Windows: no sequence numbers; a time-out is a loss.
        {{"Reply from 192.0.2.1: bytes=32 time=14ms TTL=57", "Request timed out."}, "1 lost (50.0 %)"},
        // Nothing to count losses by.
        {{"Reply from 192.0.2.1: bytes=32 time<1ms TTL=57"}, "-- lost (-- %)"},
    };
    for (const auto &c : cases) {
        const std::string text = SummaryOf(c.lines);
        EXPECT_NE(std::string::npos, text.find(std::string("ms; ") + c.loss + "\n")) << text;
    }
}

TEST(SummaryTest, PingModeAndTokens)
{
    Transforms ping;
    ping.ping = true;
    const std::string text = SummaryOf({"Reply from 192.0.2.1: bytes=32 time=14ms TTL=57",
                                        "Reply from 192.0.2.1: bytes=32 time<1ms TTL=57", "Request timed out."},
                                       ping);
    // /P keeps the 1 of "time<1ms" (it cuts five bytes after "time").
    EXPECT_NE(std::string::npos, text.find("2 ping replies, round-trip min 1.00 median 1.00 p95 14.0 max 14.0 ms; "
                                           "1 lost (33.3 %)"))
        << text;
    // /X before /R: the token alone would look like a time on any line.
    Transforms token = Rtt();
    token.pick = true;
    token.pickIndex = 1;
    const std::string tokens = SummaryOf({"12 apples", Reply(1, "2.0")}, token);
    EXPECT_NE(std::string::npos, tokens.find("1 ping reply, round-trip min 2.00")) << tokens;
}

TEST(SummaryTest, NoPingLineWithoutAReply)
{
    EXPECT_EQ(std::string::npos, SummaryOf({"a", "Request timed out."}).find("ping"));
    EXPECT_EQ(std::string::npos, SummaryOf({Reply(1, "1.0")}, Transforms()).find("ping"));
}

// The figures equal, field by field.
void ExpectSameFigures(const Summary &a, const Summary &b, const std::string &line)
{
    EXPECT_EQ(a.lines, b.lines) << line;
    EXPECT_EQ(a.replies, b.replies) << line;
    EXPECT_EQ(a.minMicroseconds, b.minMicroseconds) << line;
    EXPECT_EQ(a.maxMicroseconds, b.maxMicroseconds) << line;
    EXPECT_EQ(a.lost, b.lost) << line;
    EXPECT_EQ(a.lastSeq, b.lastSeq) << line;
    EXPECT_EQ(a.lossCounted, b.lossCounted) << line;
    EXPECT_TRUE(a.buckets == b.buckets) << line;
}

// The walks of /R and /P alone note a padded line by NoteKeptLine, most
// replies without the full rule: the figures after each line the same as
// NoteLine's, for replies of each kind, lines that look like replies and
// are not, and the lines of a loss.
TEST(SummaryTest, TheWalksNoteAsTheFullRule)
{
    const std::string pad(kPastLine + 1, '\0');
    const std::string longHost = "64 bytes from a-rather-long-host-name.example.org (192.0.2.1): icmp_seq=40 ttl=57 ";
    const std::vector<std::string> lines = {
        Reply(1, "0.045"), Reply(2, "14"), Reply(3, "14,2"), Reply(6, "1.5"), Reply(6, "2.0"), Reply(4, "2"),
        Reply(7, "0.0456"), Reply(8, "123456789"), Reply(9, "1234567890"), Reply(10, "14."),
        Reply(11, "1.0") + " (DUP!)", Reply(11, "1.0") + ")", "no answer yet for icmp_seq=14", "no answer yet",
        "Request timed out.", "Request timed out", "Reply from 192.0.2.1: bytes=32 time=14ms TTL=57",
        "Reply from 192.0.2.1: bytes=32 time<1ms TTL=57", "64 bytes from 127.0.0.1: seq=20 ttl=64 time=0.063 ms",
        "64 bytes from a=b: icmp_seq=21 ttl=57 time=1.0 ms", "64 bytes from seq=99: icmp_seq=22 ttl=57 time=1.0 ms",
        "64 bytes from 192.0.2.1: icmp_seq= ttl=57 time=1.0 ms", "64 bytes from 192.0.2.1: icmp_seq=x ttl=57 time=1 ms",
        "12 bytes time=5 ms", "took 3 ms", "3 ms", "time=12x ms", "time= ms", "1 =seq=5 time=2 ms",
        "64 bytes from 192.0.2.1: icmp_seq=30 ttl=57 time=1.0 ms extra", longHost + "time=3.0 ms",
        longHost + "time=3.0 ms " + std::string(1200, 'x'), "Reply from 192.0.2.1: time=5ms " + std::string(1200, 'y'),
        "", "R", "n", "64", "seq=", "64 bytes from 192.0.2.1: icmp_seq=99999999999999 ttl=57 time=1 ms",
        Reply(100, "7.25"),
    };
    for (bool ping : {false, true}) {
        Transforms tf;
        tf.ping = ping;
        tf.rtt = !ping;
        Summary full, walked;
        StartSummary(full, 0, 1800000000);
        StartSummary(walked, 0, 1800000000);
        std::string scratch;
        for (const std::string &line : lines) {
            std::string_view kept = line;
            ApplyTransforms(tf, kept, scratch);
            NoteLine(full, tf, line, kept);
            const std::string padded = line + pad;
            const PaddedLine in{std::string_view(padded.data(), line.size())};
            std::string_view keptInPad = in;
            ApplyTransforms(tf, keptInPad, scratch);
            NoteKeptLine(walked, tf, in, keptInPad);
            ExpectSameFigures(full, walked, (ping ? "/P " : "/R ") + line);
        }
        EXPECT_GT(walked.replies, 10);
        EXPECT_GT(walked.lost, 3);
    }
}

TEST(SummaryTest, TheLongestSilenceAndTheCommandsEnd)
{
    Summary s;
    StartSummary(s, 0, 1800000000);
    NoteRead(s, 10, 2 * kSecond, 1800000002);
    NoteRead(s, 0, 50 * kSecond, 1800000050);     // an end of input is no byte
    NoteRead(s, 10, 40 * kSecond, 1800000040);
    NoteRead(s, 10, 45 * kSecond, 1800000045);
    StampLayout plain;
    plain.utc = true;
    RunEnd end;
    end.command = true;
    end.known = true;
    end.signal = 9;
    EXPECT_EQ("chronoscriber: 0 lines in 1:00:50, longest silence 3605 s from 2027-01-15 08:00:45, signal 9\n",
              SummaryText(s, Transforms(), 3650 * kSecond, plain, end, "\n"));
    EXPECT_EQ("chronoscriber: 0 lines in 0:00:46, longest silence 38 s from 2027-01-15 08:00:02, exit --\n",
              SummaryText(s, Transforms(), 46 * kSecond, plain, RunEnd{true, false, 0, 0}, "\n"));
}

} // namespace
