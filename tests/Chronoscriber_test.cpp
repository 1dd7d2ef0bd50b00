// The filter's own pieces: stamp text, separator choice, line transforms
// and the error report.
#include "Chronoscriber.h"

#include <gtest/gtest.h>

#include "show.h"

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---- Stamp text ----

struct StampCase {
    platform::LocalTime t;   // year, month, day, hour, minute, second
    std::string sep;
    std::string stamp;
};

// Both FormatStamp tests share this table. Year 10000 and later keep all five digits, so four
// digits is a minimum width and never a cut.
const StampCase kStampCases[] = {
    {{2024, 3, 5, 9, 7, 3}, ":", "2024-03-05 09:07:03"},
    {{2024, 12, 31, 23, 59, 59}, ":", "2024-12-31 23:59:59"},
    {{2026, 12, 16, 19, 45, 30}, ":", "2026-12-16 19:45:30"},
    // The first second of the day shows the date alone.
    {{2024, 3, 5, 0, 0, 0}, ":", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 0}, ".", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 0}, "", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 1}, ":", "2024-03-05 00:00:01"},
    {{2024, 3, 5, 0, 1, 0}, ":", "2024-03-05 00:01:00"},
    {{2024, 3, 5, 1, 0, 0}, ":", "2024-03-05 01:00:00"},
    {{2024, 3, 5, 12, 0, 0}, ":", "2024-03-05 12:00:00"},
    // Each kind of separator.
    {{2024, 3, 5, 9, 7, 3}, ".", "2024-03-05 09.07.03"},
    {{2024, 3, 5, 9, 7, 3}, "", "2024-03-05 090703"},
    {{2024, 3, 5, 9, 7, 3}, "h", "2024-03-05 09h07h03"},
    {{2024, 3, 5, 9, 7, 3}, "\xC8", "2024-03-05 09\xC8" "07\xC8" "03"},
    // Years: at least four digits, zero-padded.
    {{0, 1, 1, 0, 0, 0}, ":", "0000-01-01"},
    {{5, 1, 1, 10, 0, 0}, ":", "0005-01-01 10:00:00"},
    {{42, 2, 28, 0, 0, 0}, ":", "0042-02-28"},
    {{999, 1, 2, 3, 4, 5}, ":", "0999-01-02 03:04:05"},
    {{1000, 10, 10, 10, 10, 10}, ":", "1000-10-10 10:10:10"},
    {{9999, 12, 31, 23, 59, 59}, ":", "9999-12-31 23:59:59"},
    {{10000, 1, 1, 0, 0, 0}, ":", "10000-01-01"},
    {{12345, 6, 7, 8, 9, 10}, ":", "12345-06-07 08:09:10"},
};

// Builds the trace label from the raw unpadded fields, so a failure report does not depend on
// FormatStamp, the function under test. For example, {2024,3,5,9,7,3} with ":" gives "2024/3/5
// 9:7:3 sep ':'".
std::string Describe(const platform::LocalTime &t, const std::string &sep)
{
    return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
           " sep '" + Show(sep) + "'";
}

TEST(StampTest, FormatStamp)
{
    for (const StampCase &c : kStampCases) {
        SCOPED_TRACE(Describe(c.t, c.sep));
        // The string is preloaded with unrelated text so that a FormatStamp that appends instead
        // of replacing fails every case.
        std::string out = "left over from some earlier line";
        FormatStamp(c.t, c.sep, out);
        EXPECT_EQ(Show(c.stamp), Show(out));
    }
}

// The run keeps one stamp string; each call replaces what it held.
TEST(StampTest, FormatStampReusesOneString)
{
    // One string is declared outside both loops, so each call starts from the previous stamp.
    // Lengths run from 10 for a date alone through 17 for an empty separator and 19 for the usual
    // form up to 20 for a five-digit year, so the string must both grow and shrink.
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t n = sizeof kStampCases / sizeof kStampCases[0];
        for (size_t i = 0; i < n; ++i) {
            // Pass 0 walks the table forward and pass 1 walks it backward. With 22 entries, i = 0
            // in pass 1 picks entry 21, the 12345 stamp, so each stamp also follows a different
            // neighbour.
            const StampCase &c = kStampCases[pass == 0 ? i : n - 1 - i];
            SCOPED_TRACE(Describe(c.t, c.sep));
            FormatStamp(c.t, c.sep, out);
            EXPECT_EQ(Show(c.stamp), Show(out));
        }
    }
}

TEST(StampTest, StampSeparator)
{
    // Each pair is a separator argument and the separator it must yield. Empty and single-byte
    // strings, including a high byte, are kept as given. Any longer string, a multi-byte sequence
    // among them, and a missing value all fall back to ":".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::string(":"), ":"},
        {std::string("."), "."},
        {std::string("h"), "h"},
        {std::string(" "), " "},
        {std::string("\xC8"), "\xC8"},
        {std::string(""), ""},
        {std::string(".."), ":"},
        {std::string("::"), ":"},
        {std::string(" h"), ":"},
        {std::string("abc"), ":"},
        {std::string("\xE2\x88\xB6"), ":"},
        {std::nullopt, ":"},
    };
    for (const auto &c : cases) {
        // A std::nullopt argument has no text to show, so the trace labels it "unreadable".
        SCOPED_TRACE(c.first ? "'" + Show(*c.first) + "'" : std::string("unreadable"));
        EXPECT_EQ(Show(c.second), Show(StampSeparator(c.first)));
    }
}

// ---- Line transforms ----

struct TransformCase {
    // The switches handed to ReadTransforms. Plain parameters and unrelated switches may appear
    // too, and must change nothing.
    ArgList args;
    // Lines in the order the run meets them, each with what it becomes.
    std::vector<std::pair<std::string, std::string>> lines;
};

TEST(TransformTest, ApplyTransforms)
{
    // With 996 filler characters, the three bytes "ms " plus the filler make exactly the 999
    // characters step P deletes. "time=5ms " + x996 + "KEEP" becomes "5KEEP", and one more 'x'
    // leaves "5xK".
    const std::string x996(996, 'x');
    // Each case reads its Transforms once and applies them to every line in turn. A repeated line,
    // such as "a b" under /X3, therefore shows that nothing carries over from one line to the
    // next. Order is X, then T, then P: /X2 /T1 on "a bcd e" picks "bcd", then drops one character
    // to give "cd".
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
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(Show(c.args));
        // The switches are read once per case, outside the line loop, the way a run reads them
        // before its first line.
        const Transforms tf = ReadTransforms(c.args);
        for (const auto &l : c.lines) {
            SCOPED_TRACE("line '" + Show(l.first.substr(0, 60)) + "'");
            // Both views point into l.first, and tail starts empty. ApplyTransforms may split what
            // it keeps into line and tail, as with "5" and "KEEP", so the expected text is
            // compared against their concatenation.
            std::string_view line = l.first, tail;
            ApplyTransforms(tf, line, tail);
            EXPECT_EQ(Show(l.second), Show(std::string(line) + std::string(tail)));
            // What is kept are pieces of the line, in its order.
            const char *begin = l.first.data(), *end = begin + l.first.size();
            // Together these checks require ApplyTransforms only to narrow or split views of the
            // input, never to point them at copied text. The tail must also lie after line.
            EXPECT_TRUE(line.data() >= begin && line.data() + line.size() <= end);
            EXPECT_TRUE(tail.data() >= line.data() + line.size() && tail.data() + tail.size() <= end);
        }
    }
}

// A huge token number must cost no more than a small one. The work runs on
// its own thread so that a slow version fails here instead of hanging.
TEST(TransformTest, HugeTokenNumberIsCheap)
{
    // Every line has fewer than 2147483647 tokens, so each one must come out empty.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"one two three four", ""}, {"", ""}, {"z", ""}, {" \t ", ""}};
    // The promise lives in a shared_ptr owned jointly with the detached thread. It therefore stays
    // valid even if the test gives up on the timeout and returns first.
    auto result = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> done = result->get_future();
    // The lines are captured by copy for the same reason: the thread may outlive this scope.
    std::thread([result, lines] {
        const Transforms tf = ReadTransforms({"/X2147483647"});
        std::vector<std::string> got;
        // That is 1000 passes over 4 lines, or 4000 calls. Only the first pass is recorded, since
        // every pass must give the same answers.
        for (int i = 0; i < 1000; ++i) {
            for (const auto &l : lines) {
                std::string_view line = l.first, tail;
                ApplyTransforms(tf, line, tail);
                if (i == 0)
                    got.push_back(std::string(line));
            }
        }
        result->set_value(got);
    }).detach();
    // ASSERT returns on timeout, before done.get(), which would otherwise wait forever.
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)))
        << "4000 lines with /X2147483647 took more than 5 seconds";
    const std::vector<std::string> got = done.get();
    ASSERT_EQ(lines.size(), got.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].second, got[i]) << "line '" << Show(lines[i].first) << "'";
}

// ---- Error report ----

TEST(ErrorTest, ErrorMessage)
{
    // Only 2, 3, 4, 5, 100, 101 and 106 have text of their own; any other code, from 0 through
    // INT_MAX, prints as "I/O error N". A negative code prints its magnitude. INT_MIN must print
    // 2147483648, so that magnitude cannot be taken by negating an int.
    const std::pair<int, std::string> cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {0, "I/O error 0"},
        {1, "I/O error 1"},
        {6, "I/O error 6"},
        {32, "I/O error 32"},
        {99, "I/O error 99"},
        {102, "I/O error 102"},
        {103, "I/O error 103"},
        {104, "I/O error 104"},
        {105, "I/O error 105"},
        {107, "I/O error 107"},
        {1000, "I/O error 1000"},
        {INT_MAX, "I/O error 2147483647"},
        // System error numbers with no code of their own come negated:
        // EIO is never "File access denied", ENETUNREACH never "Disk full".
        {-1, "I/O error 1"},
        {-5, "I/O error 5"},
        {-101, "I/O error 101"},
        {INT_MIN, "I/O error 2147483648"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, ErrorMessage(c.first));
    }
}

struct ReportCase {
    // Built from a code and an address, in that order; the address shows up in the report as hex.
    IOError error;
    std::string module;
    std::string report;
};

TEST(ErrorTest, ErrorReportLayout)
{
    // The address prints as eight uppercase hex digits, zero-padded, so 0xabcdef becomes 00ABCDEF.
    // The message gains a final period followed by CRLF and a blank CRLF line, and the module
    // bytes pass through unchanged.
    const ReportCase cases[] = {
        {{2, 0x1A2B}, "chronoscriber",
         "Exception EInOutError in module chronoscriber at 00001A2B.\r\nFile not found.\r\n\r\n"},
        {{5, 0}, "chronoscriber",
         "Exception EInOutError in module chronoscriber at 00000000.\r\nFile access denied.\r\n\r\n"},
        {{101, 0xabcdef}, "cs",
         "Exception EInOutError in module cs at 00ABCDEF.\r\nDisk full.\r\n\r\n"},
        {{32, 0xDEADBEEF}, "a.out",
         "Exception EInOutError in module a.out at DEADBEEF.\r\nI/O error 32.\r\n\r\n"},
        {{104, 0x10}, "prog",
         "Exception EInOutError in module prog at 00000010.\r\nI/O error 104.\r\n\r\n"},
        {{106, 0x7FFFFFFF}, "\xE9t\xE9 v2",
         "Exception EInOutError in module \xE9t\xE9 v2 at 7FFFFFFF.\r\nInvalid numeric input.\r\n\r\n"},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.error.code) + " module '" + Show(c.module) + "'");
        EXPECT_EQ(Show(c.report), Show(ErrorReport(c.error, c.module)));
    }
}

TEST(ErrorTest, ErrorReportIsAtMost1023Characters)
{
    const std::string head = "Exception EInOutError in module ";
    const std::string tail = " at 00000001.\r\nFile not found.\r\n\r\n";
    // Code 2 and address 1 are what the tail above spells out.
    const IOError e{2, 1};

    // Exactly 1023 characters: nothing is lost.
    const std::string fits(1023 - head.size() - tail.size(), 'm');
    // The head is 32 characters and the tail 34, so the name gets 1023 - 32 - 34 = 957 characters.
    const std::string whole = head + fits + tail;
    ASSERT_EQ(1023u, whole.size());
    EXPECT_EQ(whole, ErrorReport(e, fits));

    // For longer names only the length limit and the intact head are checked, not where the cut
    // falls.
    for (size_t len : {fits.size() + 1, fits.size() + 100, size_t(5000)}) {
        SCOPED_TRACE(len);
        const std::string report = ErrorReport(e, std::string(len, 'm'));
        EXPECT_LE(report.size(), 1023u);
        EXPECT_EQ(head, report.substr(0, head.size()));
    }
}

} // namespace
