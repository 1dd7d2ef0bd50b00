// The line transforms /X, /T, /P and /R.
#include "options.h"
#include "transforms.h"

#include "lineinput.h"
#include "linewalk.h"

#include <gtest/gtest.h>

#include "generated_lines.h"
#include "next_token.h"
#include "show.h"

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TransformCase {
    ArgList args;
    // Lines in the order the run meets them, each with what it becomes.
    std::vector<std::pair<std::string, std::string>> lines;
};

TEST(TransformTest, ApplyTransforms)
{
    const std::string x996(996, 'x');
    const TransformCase cases[] = {
        // No transform switch: lines stay as they are.
        {{}, {{"  a b  ", "  a b  "}, {"", ""}, {"time=5ms x", "time=5ms x"}}},
        {{"/Q", "/E", "/F", "/H", "out.csv"}, {{"time=5ms x", "time=5ms x"}, {" a b", " a b"}}},

        // Ping Mode.
        {{"/P"},
         {{"Reply from host: bytes=32 time=14ms TTL=57", "14"},
          {"Reply from host: bytes=32 time<1ms TTL=128", "1"},
          {"Request timed out.", "Request timed out."},
          {"Pinging host with 32 bytes of data:", "Pinging host with 32 bytes of data:"},
          {"Reply from 10.0.0.1: Destination host unreachable.",
           "Reply from 10.0.0.1: Destination host unreachable."},
          {"Approximate round trip times in milli-seconds:", " in milli-seconds:"},
          {"    Minimum = 13ms, Maximum = 15ms, Average = 14ms",
           "    Minimum = 13ms, Maximum = 15ms, Average = 14ms"},
          {"", ""},
          {"ends in time", ""},
          {"time", ""},
          {"time=", ""},
          {"time=1", "1"},
          {"time=5ms", "5ms"},
          {"time=5ms ", "5"},
          {"time=12ms  TTL", "12"},
          {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", "0.045 ms"},
          // Exact, case-sensitive, first occurrence.
          {"TIME=5ms x", "TIME=5ms x"},
          {"x timed out time=3ms y", "x timed out time=3ms y"},
          {"timed out", "timed out"},
          {"Request Timed Out. time=3ms x", "3"},
          {"timed ou time=1ms x", " ou time=1"},
          {"times time=4ms ", " time=4"},
          {"timems x", "s x"},
          {"ms time=3ms x", "3"},
          {"time=3ms\tx", "3ms\tx"},
          // Step P deletes 999 characters from "ms ", not the whole rest.
          {"time=5ms " + x996 + "KEEP", "5KEEP"},
          {"time=5ms " + std::string(995, 'x'), "5"},
          {"time=5ms " + x996, "5"},
          {"time=5ms " + std::string(997, 'x') + "K", "5xK"},
          {"Reply from h: bytes=32 time=14ms TTL=57" + std::string(2000, '.') + "END",
           "14" + std::string(1010, '.') + "END"}}},

        // Round-trip time of any ping: Linux, busybox and localised Windows
        // replies keep the number, everything else stays whole.
        {{"/R"},
         {{"64 bytes from localhost (127.0.0.1): icmp_seq=1 ttl=64 time=0.063 ms", "0.063"},
          {"64 bytes from 10.0.0.1: icmp_seq=3 ttl=64 time=0.311 ms (DUP!)", "0.311"},
          {"64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.061 ms", "0.061"},
          {"Reply from 1.2.3.4: bytes=32 time<1ms TTL=128", "<1"},
          {"Reply from 1.2.3.4: bytes=32 time=14ms TTL=57", "14"},
          {"Antwort von 1.2.3.4: Bytes=32 Zeit=14ms TTL=57", "14"},
          {"R\xC3\xA9ponse de 8.8.8.8 : octets=32 temps=6 ms TTL=58", "6"},
          {"Respuesta desde 8.8.8.8: bytes=32 tiempo=12ms TTL=117", "12"},
          {"rtt min/avg/max/mdev = 0.045/0.052/0.061/0.006 ms",
           "rtt min/avg/max/mdev = 0.045/0.052/0.061/0.006 ms"},
          {"3 packets transmitted, 3 received, 0% packet loss, time 2003ms",
           "3 packets transmitted, 3 received, 0% packet loss, time 2003ms"},
          {"    Minimum = 0ms, Maximum = 0ms, Average = 0ms", "    Minimum = 0ms, Maximum = 0ms, Average = 0ms"},
          {"Request timed out.", "Request timed out."},
          {"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.", "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data."},
          {"From 10.0.0.1 icmp_seq=1 Destination Host Unreachable",
           "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable"},
          {"", ""},
          // The number: digits, at most one '.' or ',' with digits after it.
          {"t=1,5ms", "1,5"},
          {"t=1.5.5ms", "t=1.5.5ms"},
          {"t=1.ms", "t=1.ms"},
          {"t=.5ms", "t=.5ms"},
          {"t=5.ms x=7ms", "7"},
          {"t=-5ms", "t=-5ms"},
          {"t=007ms", "007"},
          // Spaces, not tabs, before "ms"; no letter after it.
          {"t=5   ms", "5"},
          {"t=5\tms", "t=5\tms"},
          {"t=5 msec", "t=5 msec"},
          {"t=5 ms, x", "5"},
          {"t=5msQ", "t=5msQ"},
          {"t=5ms\xC3\xA9", "5"},
          {"t=5ms2", "5"},
          {"t=5 Ms", "t=5 Ms"},
          {"t=5", "t=5"},
          {"=5m", "=5m"},
          {"=5ms", "5"},
          {"<5ms", "<5"},
          {"a<b=3ms", "3"},
          // The first '=' or '<' with a time after it.
          {"a=1 b=2ms c=3ms", "2"},
          {"a<1ms b=2ms", "<1"},
          {"==5ms", "5"},
          {"=<5ms", "<5"},
          {"<=5ms", "5"},
          {"x= 5ms", "x= 5ms"},
          {"time=" + std::string(100, '9') + " ms", std::string(100, '9')}}},
        {{"-r"}, {{"time=0.045 ms", "0.045"}}},

        // Token pick.
        {{"/X2"}, {{"  alpha   beta gamma", "beta"}}},
        {{"/X4"}, {{"  alpha   beta gamma", ""}}},
        {{"/X3"}, {{"a b c", "c"}, {"a b", ""}, {"x y z w", "z"}, {"", ""}, {"p\tq\tr", "r"}, {"a b", ""}}},
        {{"/X2"}, {{"a", ""}, {"a b", "b"}, {"a", ""}, {"a\t\t b  ", "b"}}},
        {{"/X1"}, {{"\x01\t a b", "a"}, {"", ""}, {" \t ", ""}, {"\xC8 z", "\xC8"}}},
        {{"/X0"}, {{"a b", ""}, {"c", ""}}},
        {{"/X"}, {{"a b", ""}, {"c", ""}}},
        {{"/Xq"}, {{"a b", ""}, {"c", ""}}},
        {{"/X-1"}, {{"a b", ""}, {"c", ""}}},
        {{"/X1000000"}, {{"a b c", ""}, {"", ""}, {"z", ""}}},
        {{"-x2"}, {{"a b", "b"}}},
        {{"/X$2"}, {{"a b c", "b"}}},
        {{"/X2", "/X1"}, {{"a b", "b"}}},
        {{"/Xz", "/X1"}, {{"a b", ""}}},
        {{"/X2"}, {{"a,b c", "c"}, {"\"q\" \"r,s\"", "\"r,s\""}}},

        // Trim.
        {{"/T3"}, {{"ab", ""}, {"abc", ""}, {"abcd", "d"}, {"", ""}}},
        {{"/T0"}, {{"ab", "ab"}}},
        {{"/T-2"}, {{"ab", "ab"}}},
        {{"/T"}, {{"ab", "ab"}}},
        {{"/Tz"}, {{"ab", "ab"}}},
        {{"/T2147483647"}, {{"abc", ""}}},
        {{"/T-2147483648"}, {{"abc", "abc"}}},
        {{"/t1"}, {{"  x", " x"}, {"\tq", "q"}}},

        // Fixed order X, T, P, whatever the order of the arguments.
        {{"/X2", "/T1"}, {{"a bcd e", "cd"}}},
        {{"/T1", "/X2"}, {{"a bcd e", "cd"}}},
        {{"/X1", "/T5"}, {{"abc def", ""}}},
        {{"/X1", "/P"}, {{"time=7ms x", "7ms"}}},
        {{"/X2", "/P"}, {{"Reply time=5ms x", "5ms"}}},
        {{"/X2", "/T1", "/P"}, {{"q xtime=9ms z", "9ms"}}},
        {{"/P", "/T1", "/X2"}, {{"q xtime=9ms z", "9ms"}}},
        {{"/T2", "/P"}, {{"xxtime=3ms x", "3"}, {"Request timed out.", "quest timed out."}, {"tiime=3ms x", "ime=3ms x"}}},
        {{"/T2", "/P"}, {{"tttimed out", "timed out"}, {"x timed out", "timed out"}}},
        // /R comes last, on what the others left.
        {{"/R", "/X7", "/T5"}, {{"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", "0.045"}}},
        {{"/R", "/X7"}, {{"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", "time=0.045"}}},
        {{"/P", "/R"},
         {{"Reply from 1.2.3.4: bytes=32 time=14ms TTL=57", "14"},
          {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", "0.045 ms"},
          {"Request timed out.", "Request timed out."}}},
        // After /P cut its 999 bytes, the time may lie in the piece after the
        // cut, or span it.
        {{"/P", "/R"},
         {{"time=5ms " + x996 + "KEEP =7ms", "7"},
          {"time=5ms " + x996 + "KEEP =7.", "5KEEP =7."},
          {"time==5ms " + x996 + "ms", "5"},
          {"time==5ms " + x996 + "1 ms", "51"},
          {"time==5mms " + x996 + "s", "5"},
          {"time==5mms " + x996 + "sec", "=5msec"}}},
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(Show(c.args));
        const Transforms tf = ReadOptions(c.args).transforms;
        // One scratch for the lines of a case, as for the lines of a run.
        std::string scratch;
        for (const auto &l : c.lines) {
            SCOPED_TRACE("line '" + Show(l.first.substr(0, 60)) + "'");
            std::string_view line = l.first;
            const std::string before = scratch;
            const bool inLine = ApplyTransforms(tf, line, scratch);
            EXPECT_EQ(Show(l.second), Show(std::string(line)));
            // What is kept is a piece of the line, as the answer says, or
            // the join in scratch; scratch is touched only for a join.
            const char *begin = l.first.data(), *end = begin + l.first.size();
            if (inLine) {
                EXPECT_TRUE(line.data() >= begin && line.data() + line.size() <= end);
                EXPECT_EQ(Show(before), Show(scratch));
            } else {
                EXPECT_TRUE(line.data() >= scratch.data() &&
                            line.data() + line.size() <= scratch.data() + scratch.size());
            }
        }
    }
}

// A huge token number must cost no more than a small one. The work runs on
// its own thread so that a slow version fails here instead of hanging.
TEST(TransformTest, HugeTokenNumberIsCheap)
{
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"one two three four", ""}, {"", ""}, {"z", ""}, {" \t ", ""}};
    auto result = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> done = result->get_future();
    std::thread([result, lines] {
        const Transforms tf = ReadOptions({"/X2147483647"}).transforms;
        std::string scratch;
        std::vector<std::string> got;
        for (int i = 0; i < 1000; ++i) {
            for (const auto &l : lines) {
                std::string_view line = l.first;
                ApplyTransforms(tf, line, scratch);
                if (i == 0)
                    got.push_back(std::string(line));
            }
        }
        result->set_value(got);
    }).detach();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)))
        << "4000 lines with /X2147483647 took more than 5 seconds";
    const std::vector<std::string> got = done.get();
    ASSERT_EQ(lines.size(), got.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].second, got[i]) << "line '" << Show(lines[i].first) << "'";
}

// ---- Against the rules written out the plain way ----

// Step X as it reads: n cuts of NextToken, stopping once the line is used
// up.
std::string PlainPick(std::string line, int32_t n)
{
    std::string token;
    for (int32_t i = 0; i < n; i++) {
        if (line.empty()) {
            token.clear();
            break;
        }
        NextToken(line, token, ' ');
    }
    return token;
}

// Step P as it reads.
std::string PlainPing(std::string line)
{
    if (line.find("timed out") != std::string::npos)
        return line;
    size_t p = line.find("time");
    if (p == std::string::npos)
        return line;
    line.erase(0, p + 5);
    size_t q = line.find("ms ");
    if (q != std::string::npos)
        line.erase(q, 999);
    return line;
}

std::string Transformed(const Transforms &tf, const std::string &line)
{
    std::string_view v = line;
    std::string scratch;
    ApplyTransforms(tf, v, scratch);
    return std::string(v);
}

TEST(TransformReferenceTest, TokenPickMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghij", "klmnopqrstu", " ", "   ", "\t",
                                             "\r", std::string(1, '\0'), "\x01", "\xC8"};
    // Short lines, and lines of several 64-byte windows.
    std::vector<std::string> lines = Lines(pieces, 3000, 14);
    for (const std::string &line : Lines(pieces, 1000, 80))
        lines.push_back(line);
    for (int32_t n : {1, 2, 3, 4, 7, 20, 2147483647}) {
        const Transforms tf = ReadOptions({"/X" + std::to_string(n)}).transforms;
        for (const std::string &line : lines) {
            SCOPED_TRACE("/X" + std::to_string(n) + " on '" + Show(line) + "'");
            ASSERT_EQ(Show(PlainPick(line, n)), Show(Transformed(tf, line)));
        }
    }
}

TEST(TransformReferenceTest, PingModeMatchesTheRule)
{
    const std::vector<std::string> pieces = {"time", "timed", "timed out", " out", "tim", "t", "ti",
                                             "ms ", "ms", "m", "s ", "s", "=", "<", "14", " ",
                                             "x", "Reply from 10.0.0.1: bytes=32 ", "TTL=57"};
    std::vector<std::string> lines = Lines(pieces, 20000, 16);
    // The 999 bytes cut after "ms ", with lines on either side of it.
    for (size_t tail : {990, 995, 996, 997, 1000, 1100, 2000})
        for (const char *head : {"time=5ms ", "xx time<1ms ", "time=5ms  timed ou"})
            lines.push_back(std::string(head) + std::string(tail, 'y') + "KEEP ms time");
    const Transforms tf = ReadOptions({"/P"}).transforms;
    for (const std::string &line : lines) {
        SCOPED_TRACE("/P on '" + Show(line.substr(0, 80)) + "'");
        ASSERT_EQ(Show(PlainPing(line)), Show(Transformed(tf, line)));
    }
}

// Step R as it reads, by a regular expression: the leftmost '=' or '<'
// that starts a time.
std::string PlainRtt(const std::string &line)
{
    static const std::regex rtt("([=<])([0-9]+([.,][0-9]+)?) *ms(?![A-Za-z])");
    std::smatch m;
    if (!std::regex_search(line, m, rtt))
        return line;
    return (m[1] == "<" ? "<" : "") + m[2].str();
}

TEST(TransformReferenceTest, RoundTripTimeMatchesTheRule)
{
    const std::vector<std::string> pieces = {"=", "<", "1", "23", ".", ",", "4", " ", "  ", "ms", "m", "s",
                                             "msec", "M", "x", "\t", "\xC8", "time", "Reply from 10.0.0.1: ",
                                             "4567890123"};
    std::vector<std::string> lines = Lines(pieces, 20000, 12);
    for (const std::string &line : Lines(pieces, 2000, 40))
        lines.push_back(line);
    const Transforms tf = ReadOptions({"/R"}).transforms;
    for (const std::string &line : lines) {
        SCOPED_TRACE("/R on '" + Show(line) + "'");
        ASSERT_EQ(Show(PlainRtt(line)), Show(Transformed(tf, line)));
    }
    // After /P has cut 999 bytes out of a long line, a time may stand on
    // either side of the cut, or across it.
    const Transforms both = ReadOptions({"/P", "/R"}).transforms;
    const std::vector<std::string> heads = Lines(pieces, 3000, 6), tails = Lines(pieces, 3000, 6);
    for (size_t i = 0; i < heads.size(); i++) {
        const std::string line = "time" + heads[i] + "ms " + std::string(996, 'y') + tails[i];
        SCOPED_TRACE("/P /R on '" + Show(heads[i]) + "' ... '" + Show(tails[i]) + "'");
        ASSERT_EQ(Show(PlainRtt(PlainPing(line))), Show(Transformed(both, line)));
    }
}

// ---- In the read buffer, as the loop over a read's lines keeps them ----

// The lines as one read brings them: an LF after each and the zeroed
// slack past the last.
std::string AsRead(const std::vector<std::string> &lines, size_t &size)
{
    std::string buf;
    for (const std::string &line : lines)
        buf += line + "\n";
    size = buf.size();
    buf.append(kScanSlack, '\0');
    return buf;
}

TEST(TransformPaddedTest, TokenPickMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghijklmnopqrstu", " ", "   ", "\t", "\r"};
    std::vector<std::string> lines = Lines(pieces, 3000, 14);
    // Lines of over 32 bytes whose first 32 hold up to 16 tokens, with
    // bytes below 32 or none, and tokens that reach the 32nd byte or
    // end just before it.
    for (const std::string &line : Lines({"a", "b ", " c", "de", " ", "\x01", "\xC8"}, 3000, 40))
        lines.push_back(line);
    for (const char *line : {"a b c d e f g h i j k l m n o p q r s", " a b c d e f g h i j k l m n o p q r"})
        lines.push_back(line);
    size_t size;
    const std::string buf = AsRead(lines, size);
    for (int32_t n : {1, 3, 7, 15, 16, 17, 18, 40}) {
        size_t i = 0;
        ForEachLine(std::string_view(buf.data(), size), [&](PaddedLine line) {
            PickToken(n, line);
            ASSERT_EQ(Show(PlainPick(lines[i], n)), Show(std::string(line))) << "/X" << n << " on '" << Show(lines[i]) << "'";
            i++;
        });
        ASSERT_EQ(lines.size(), i);
    }
}

// The same with AVX2, where this processor has it.
struct CheckTokenWide {
    const std::vector<std::string> &lines;
    int32_t n;
    size_t &i;

    WIDE_SCANS void operator()(PaddedLine line) const
    {
        PickTokenWide(n, NthStart(n), line);
        EXPECT_EQ(Show(PlainPick(lines[i], n)), Show(std::string(line))) << "/X" << n << " on '" << Show(lines[i]) << "'";
        i++;
    }
};

TEST(TransformPaddedTest, TokenPickWithAvx2MatchesTheRule)
{
    if (!HasWideScans())
        GTEST_SKIP() << "no AVX2 here";
    const std::vector<std::string> pieces = {"a", "bc", "defghijklmnopqrstu", " ", "   ", "\t", "\r"};
    std::vector<std::string> lines = Lines(pieces, 3000, 14);
    for (const std::string &line : Lines({"a", "b ", " c", "de", " ", "\x01", "\x1F", "\x20", "\xC8"}, 3000, 40))
        lines.push_back(line);
    for (const char *line : {"a b c d e f g h i j k l m n o p q r s", " a b c d e f g h i j k l m n o p q r"})
        lines.push_back(line);
    size_t size;
    const std::string buf = AsRead(lines, size);
    for (int32_t n : {1, 2, 3, 7, 15, 16, 17, 18, 40}) {
        size_t i = 0;
        ForEachLineWide(std::string_view(buf.data(), size), CheckTokenWide{lines, n, i});
        ASSERT_EQ(lines.size(), i);
    }
}

// The walks over a read's lines with a word's places that this processor
// runs: the SSE2 one, and the AVX2 one where it has AVX2.
std::vector<bool> Walks()
{
    if (HasWideScans())
        return {false, true};
    return {false};
}

template <size_t N, typename F>
void WalkWithWord(bool wide, std::string_view lines, const char (&word)[N], F f)
{
    if (wide)
        ForEachLineWithWordWide(lines, word, f);
    else
        ForEachLineWithWord(lines, word, f);
}

TEST(TransformPaddedTest, PingModeMatchesTheRule)
{
    const std::vector<std::string> pieces = {"time", "timed", "timed out", " out", "tim", "t", "ti", "e",
                                             "ms ", "ms", "m", "s ", "=", "14", " ", "x",
                                             "64 bytes from gw.example (10.251.156.109): icmp_seq=1 "};
    std::vector<std::string> lines = Lines(pieces, 20000, 12);
    for (size_t tail : {996, 997, 1100})
        lines.push_back("time=5ms " + std::string(tail, 'y') + "KEEP ms time");
    size_t size;
    const std::string buf = AsRead(lines, size);
    std::string scratch;
    for (bool wide : Walks()) {
        size_t i = 0;
        WalkWithWord(wide, std::string_view(buf.data(), size), "time", [&](PaddedLine padded, size_t place) {
            std::string_view line = padded;
            PingTimeAt(line, place, scratch);
            ASSERT_EQ(Show(PlainPing(lines[i])), Show(std::string(line)))
                << "/P on '" << Show(lines[i]) << "', wide " << wide;
            i++;
        });
        ASSERT_EQ(lines.size(), i);
    }
}

TEST(TransformPaddedTest, RoundTripTimeMatchesTheRule)
{
    // Times of every length, up to and past the sixteen digits looked at
    // together.
    const std::vector<std::string> pieces = {"=", "<", "1", "23", "4567890", ".", ",", " ", "ms", "m", "s",
                                             "msec", "x", "time", "icmp_seq=1 ttl=41 "};
    std::vector<std::string> lines = Lines(pieces, 20000, 12);
    for (const std::string &line : Lines(pieces, 2000, 40))
        lines.push_back(line);
    size_t size;
    const std::string buf = AsRead(lines, size);
    for (bool wide : Walks()) {
        size_t i = 0;
        WalkWithWord(wide, std::string_view(buf.data(), size), "ms", [&](PaddedLine line, size_t place) {
            RoundTripTimeAt(line, place);
            ASSERT_EQ(Show(PlainRtt(lines[i])), Show(std::string(line)))
                << "/R on '" << Show(lines[i]) << "', wide " << wide;
            i++;
        });
        ASSERT_EQ(lines.size(), i);
    }
}

TEST(TransformReferenceTest, TrimMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bcd", " ", "\t", "efghijklm"};
    for (int32_t n : {1, 2, 5, 8, 9, 40}) {
        const Transforms tf = ReadOptions({"/T" + std::to_string(n)}).transforms;
        for (const std::string &line : Lines(pieces, 500, 10)) {
            ASSERT_EQ(line.substr(std::min(line.size(), static_cast<size_t>(n))), Transformed(tf, line))
                << "/T" << n << " on '" << line << "'";
        }
    }
}

} // namespace
