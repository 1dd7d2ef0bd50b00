// Stamp text and the choice of separator.
#include "options.h"
#include "stamp.h"

#include <gtest/gtest.h>

#include "show.h"

#include <optional>
#include <string>
#include <utility>

namespace {

// One case for the basic layout: a broken-down time, the separator to use and the exact text
// expected; the offset is zero in every case of this table.
struct StampCase {
    platform::LocalTime t;   // year, month, day, hour, minute, second, offset
    std::string sep;
    std::string stamp;
};

// Shared by the two tests below; its order matters to the reuse test, which plays it forward and
// then backward so each stamp is written over both shorter and longer texts, for example
// "10000-01-01" (11 bytes) right after "9999-12-31 23:59:59" (19 bytes).
const StampCase kStampCases[] = {
    {{2024, 3, 5, 9, 7, 3, 0}, ":", "2024-03-05 09:07:03"},
    {{2024, 12, 31, 23, 59, 59, 0}, ":", "2024-12-31 23:59:59"},
    {{2026, 12, 16, 19, 45, 30, 0}, ":", "2026-12-16 19:45:30"},
    // The first second of the day shows the date alone.
    {{2024, 3, 5, 0, 0, 0, 0}, ":", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 0, 0}, ".", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 0, 0}, "", "2024-03-05"},
    {{2024, 3, 5, 0, 0, 1, 0}, ":", "2024-03-05 00:00:01"},
    {{2024, 3, 5, 0, 1, 0, 0}, ":", "2024-03-05 00:01:00"},
    {{2024, 3, 5, 1, 0, 0, 0}, ":", "2024-03-05 01:00:00"},
    {{2024, 3, 5, 12, 0, 0, 0}, ":", "2024-03-05 12:00:00"},
    // Each kind of separator.
    {{2024, 3, 5, 9, 7, 3, 0}, ".", "2024-03-05 09.07.03"},
    {{2024, 3, 5, 9, 7, 3, 0}, "", "2024-03-05 090703"},
    {{2024, 3, 5, 9, 7, 3, 0}, "h", "2024-03-05 09h07h03"},
    {{2024, 3, 5, 9, 7, 3, 0}, "\xC8", "2024-03-05 09\xC8" "07\xC8" "03"},
    // Years: at least four digits, zero-padded.
    {{0, 1, 1, 0, 0, 0, 0}, ":", "0000-01-01"},
    {{5, 1, 1, 10, 0, 0, 0}, ":", "0005-01-01 10:00:00"},
    {{42, 2, 28, 0, 0, 0, 0}, ":", "0042-02-28"},
    {{999, 1, 2, 3, 4, 5, 0}, ":", "0999-01-02 03:04:05"},
    {{1000, 10, 10, 10, 10, 10, 0}, ":", "1000-10-10 10:10:10"},
    {{9999, 12, 31, 23, 59, 59, 0}, ":", "9999-12-31 23:59:59"},
    {{10000, 1, 1, 0, 0, 0, 0}, ":", "10000-01-01"},
    {{12345, 6, 7, 8, 9, 10, 0}, ":", "12345-06-07 08:09:10"},
};

// Builds the trace from the raw unpadded numbers, so the failure message never depends on the
// formatting under test; the separator goes through Show because it may be a byte such as \xC8.
std::string Describe(const platform::LocalTime &t, const std::string &sep)
{
    return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
           " sep '" + Show(sep) + "'";
}

// Only the separator is set; every other field keeps the StampLayout default.
StampLayout WithSeparator(const std::string &sep)
{
    StampLayout layout;
    layout.separator = sep;
    return layout;
}

TEST(StampTest, FormatStamp)
{
    for (const StampCase &c : kStampCases) {
        SCOPED_TRACE(Describe(c.t, c.sep));
        // Starts with stale text longer than most stamps, so a FormatStamp that appended or kept a
        // tail would fail here.
        std::string out = "left over from some earlier line";
        // The return value is the offset of the fraction digits; with no fraction asked it is 0,
        // as FormatStampLayouts also checks.
        EXPECT_EQ(0u, FormatStamp(c.t, WithSeparator(c.sep), out));
        EXPECT_EQ(Show(c.stamp), Show(out));
    }
}

// The run keeps one stamp string; each call replaces what it held.
TEST(StampTest, FormatStampReusesOneString)
{
    std::string out;
    // Pass 0 walks the table forward and pass 1 backward, always into the same string, so every
    // length change is met in both directions.
    for (int pass = 0; pass < 2; ++pass) {
        const size_t n = sizeof kStampCases / sizeof kStampCases[0];
        for (size_t i = 0; i < n; ++i) {
            const StampCase &c = kStampCases[pass == 0 ? i : n - 1 - i];
            SCOPED_TRACE(Describe(c.t, c.sep));
            FormatStamp(c.t, WithSeparator(c.sep), out);
            EXPECT_EQ(Show(c.stamp), Show(out));
        }
    }
}

TEST(StampTest, StampSeparator)
{
    // A single byte of any kind, including a space, "h" or \xC8, is kept, and so is the empty
    // string; two or more bytes (a three-byte UTF-8 character included) and an unreadable value
    // (nullopt) fall back to ":".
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
        SCOPED_TRACE(c.first ? "'" + Show(*c.first) + "'" : std::string("unreadable"));
        EXPECT_EQ(Show(c.second), Show(StampSeparator(c.first)));
    }
}

} // namespace

namespace {

// The layouts /I, /U and /S give, each with the fraction's digits and the
// offset at the instant.
struct LayoutCase {
    // nanoseconds is not given to FormatStamp; it is written in afterwards by PutFraction at the
    // offset FormatStamp returns.
    platform::LocalTime t;
    int32_t nanoseconds;
    bool iso, utc;
    int fraction;
    std::string stamp;
};

// Offsets are in seconds east of UTC: 19800 gives +05:30 and -2670 gives -00:44:30, the sign kept
// even when the hours are zero.
const LayoutCase kLayoutCases[] = {
    // /I: local time and its offset; the same wall time an hour apart at
    // the autumn change, told apart by the offset.
    {{2026, 10, 25, 2, 30, 0, 7200}, 0, true, false, 0, "2026-10-25T02:30:00+02:00"},
    {{2026, 10, 25, 2, 30, 0, 3600}, 0, true, false, 0, "2026-10-25T02:30:00+01:00"},
    {{2026, 3, 29, 3, 0, 0, 7200}, 0, true, false, 0, "2026-03-29T03:00:00+02:00"},
    {{2026, 12, 16, 9, 7, 3, 0}, 0, true, false, 0, "2026-12-16T09:07:03+00:00"},
    {{2026, 12, 16, 9, 7, 3, -18000}, 0, true, false, 0, "2026-12-16T09:07:03-05:00"},
    {{2026, 12, 16, 9, 7, 3, 19800}, 0, true, false, 0, "2026-12-16T09:07:03+05:30"},
    {{2026, 12, 16, 9, 7, 3, -34200}, 0, true, false, 0, "2026-12-16T09:07:03-09:30"},
    {{2026, 12, 16, 9, 7, 3, 50400}, 0, true, false, 0, "2026-12-16T09:07:03+14:00"},
    {{2026, 12, 16, 9, 7, 3, -43200}, 0, true, false, 0, "2026-12-16T09:07:03-12:00"},
    // Historic offsets with seconds: Amsterdam until 1937, Monrovia until
    // 1972; a negative offset of under an hour keeps its sign.
    {{1930, 6, 1, 12, 19, 32, 1172}, 0, true, false, 0, "1930-06-01T12:19:32+00:19:32"},
    {{1970, 1, 1, 11, 15, 30, -2670}, 0, true, false, 0, "1970-01-01T11:15:30-00:44:30"},
    {{1970, 1, 1, 0, 0, 0, -1800}, 0, true, false, 0, "1970-01-01T00:00:00-00:30"},
    // The first second of the day is written whole under /I and /S.
    {{2026, 12, 17, 0, 0, 0, 3600}, 450000000, true, false, 0, "2026-12-17T00:00:00+01:00"},
    {{2026, 12, 17, 0, 0, 0, 3600}, 450000000, false, false, 3, "2026-12-17 00.00.00.450"},
    {{2026, 12, 17, 0, 0, 0, 3600}, 0, true, false, 1, "2026-12-17T00:00:00.0+01:00"},
    // /U: Z with /I; today's layout without it, date alone at midnight.
    {{2026, 12, 16, 12, 50, 53, 0}, 0, true, true, 0, "2026-12-16T12:50:53Z"},
    {{2026, 12, 16, 0, 0, 0, 0}, 0, false, true, 0, "2026-12-16"},
    {{2026, 12, 16, 12, 50, 53, 0}, 0, false, true, 0, "2026-12-16 12.50.53"},
    // /S: the digits asked for, truncated; before the offset with /I.
    {{2026, 12, 16, 13, 50, 53, 3600}, 216000000, true, false, 3, "2026-12-16T13:50:53.216+01:00"},
    {{2026, 12, 16, 12, 50, 53, 0}, 216999999, true, true, 3, "2026-12-16T12:50:53.216Z"},
    {{2026, 12, 16, 13, 50, 53, 0}, 999999999, false, false, 1, "2026-12-16 13.50.53.9"},
    {{2026, 12, 16, 13, 50, 53, 0}, 999999600, false, false, 6, "2026-12-16 13.50.53.999999"},
    {{2026, 12, 16, 13, 50, 53, 0}, 999999999, false, false, 9, "2026-12-16 13.50.53.999999999"},
    {{2026, 12, 16, 13, 50, 53, 0}, 5, false, false, 9, "2026-12-16 13.50.53.000000005"},
    {{2026, 12, 16, 13, 50, 53, 0}, 40000000, false, false, 2, "2026-12-16 13.50.53.04"},
    {{2026, 12, 16, 13, 50, 53, 0}, 0, false, false, 4, "2026-12-16 13.50.53.0000"},
    {{1930, 6, 1, 12, 19, 32, 1172}, 123456789, true, false, 9, "1930-06-01T12:19:32.123456789+00:19:32"},
};

TEST(StampTest, FormatStampLayouts)
{
    for (const LayoutCase &c : kLayoutCases) {
        SCOPED_TRACE(c.stamp);
        StampLayout layout;
        // The non-ISO cases expect "." between hour, minute and second (e.g. "13.50.53"); the ISO
        // cases must show ":" whatever this field holds.
        layout.separator = ".";    // no part of an ISO stamp
        layout.iso = c.iso;
        layout.utc = c.utc;
        layout.fraction = c.fraction;
        std::string out = "left over";
        // at is the index of the first fraction digit, just after the '.'.
        size_t at = FormatStamp(c.t, layout, out);
        // Without a fraction the text is already final and the returned offset is 0.
        if (c.fraction == 0) {
            EXPECT_EQ(Show(c.stamp), Show(out));
            EXPECT_EQ(0u, at);
            continue;
        }
        // Zeros stand for the digits where the answer says, as the record
        // writes them for the second; the digits put there change them alone.
        ASSERT_EQ('.', out[at - 1]);
        // FormatStamp leaves exactly fraction zeros as placeholders, e.g. "000" for 3, so the
        // offset or Z that follows is already in place.
        EXPECT_EQ(std::string(c.fraction, '0'), out.substr(at, c.fraction));
        // PutFraction truncates to the digits asked for: 216999999 ns with 3 digits gives "216"
        // and 999999999 with 1 gives "9", never rounding into the next second.
        PutFraction(c.nanoseconds, c.fraction, &out[at]);
        EXPECT_EQ(Show(c.stamp), Show(out));
        std::string later = out;
        // A second call on the same buffer must change only those digits: with 2 digits the
        // expected text gets "12" there and keeps everything before and after unchanged.
        PutFraction(123456789, c.fraction, &later[at]);
        EXPECT_EQ(Show(out.substr(0, at) + std::string("123456789").substr(0, c.fraction) +
                       out.substr(at + c.fraction)),
                  Show(later));
    }
}

// Checks what ReadOptions makes of the stamp switches; the separator stays ":" in every case,
// since none of these arguments sets it.
TEST(StampTest, LayoutSwitches)
{
    struct Case {
        ArgList args;
        bool iso, utc;
        int fraction;
    };
    // Switches are case-insensitive and may start with "-"; "/Iso" counts as /I, and nothing after
    // "--" is read as a switch. Only the first /S counts: "/S4 /S7" gives 4, and "/Sq /S7" gives 3
    // because the malformed first one already fixed the value.
    const Case cases[] = {
        {{}, false, false, 0},
        {{"out.csv", "/E", "/F"}, false, false, 0},
        {{"/I"}, true, false, 0},
        {{"-i", "-u"}, true, true, 0},
        {{"/U"}, false, true, 0},
        {{"/Iso"}, true, false, 0},
        {{"--", "/I", "/U", "/S"}, false, false, 0},
        // /Sn: 1 to 9; missing, malformed, zero or negative gives 3, above 9 gives 9.
        {{"/S"}, false, false, 3},
        {{"/S0"}, false, false, 3},
        {{"/S-1"}, false, false, 3},
        {{"/S-2147483648"}, false, false, 3},
        {{"/Sx"}, false, false, 3},
        {{"/S3ms"}, false, false, 3},
        {{"/S1"}, false, false, 1},
        {{"/s6"}, false, false, 6},
        {{"-S9"}, false, false, 9},
        {{"/S10"}, false, false, 9},
        {{"/S$7FFFFFFF"}, false, false, 9},
        {{"/S0x5"}, false, false, 5},
        {{"/S4", "/S7"}, false, false, 4},
        {{"/Sq", "/S7"}, false, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Show(c.args));
        StampLayout layout = ReadOptions(c.args).layout;
        EXPECT_EQ(c.iso, layout.iso);
        EXPECT_EQ(c.utc, layout.utc);
        EXPECT_EQ(c.fraction, layout.fraction);
        EXPECT_EQ(":", layout.separator);
    }
}

// A plain date kept apart from platform::LocalTime, so the calendar walk below has its own
// reference.
struct Civil {
    int year, month, day;
};

bool IsLeap(int y)
{
    // Works for negative years too: -1000 % 4 and -1000 % 100 are both 0, but -1000 % 400 is -200,
    // so -1000 is not leap, just as 1900 is not and 2000 is.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

Civil NextDay(Civil c)
{
    static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets a 29th only in leap years, so 2024-02-28 steps to 2024-02-29 and then to
    // 2024-03-01.
    int last = length[c.month - 1] + (c.month == 2 && IsLeap(c.year) ? 1 : 0);
    if (++c.day <= last)
        return c;
    c.day = 1;
    if (++c.month <= 12)
        return c;
    c.month = 1;
    c.year++;
    return c;
}

// Fixed instants around the epoch, leap days, century years and the ends of the range; negative
// seconds count back to earlier days (-1 is 1969-12-31 23:59:59, not 1970), and UtcTime must
// always report an offset of 0.
TEST(StampTest, UtcTimeKnownInstants)
{
    struct Case {
        int64_t seconds;
        platform::LocalTime t;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 0}},
        {-86400, {1969, 12, 31, 0, 0, 0, 0}},
        {-86401, {1969, 12, 30, 23, 59, 59, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0, 0}},
        {951868800, {2000, 3, 1, 0, 0, 0, 0}},
        {1792888200, {2026, 10, 25, 0, 30, 0, 0}},
        {1798071053, {2026, 12, 24, 0, 10, 53, 0}},
        {2147483647, {2038, 1, 19, 3, 14, 7, 0}},
        {4107542400, {2100, 3, 1, 0, 0, 0, 0}},
        {-2208988800, {1900, 1, 1, 0, 0, 0, 0}},
        {-11644473600, {1601, 1, 1, 0, 0, 0, 0}},
        {-62135596800, {1, 1, 1, 0, 0, 0, 0}},
        {-62135596801, {0, 12, 31, 23, 59, 59, 0}},
        {253402300799, {9999, 12, 31, 23, 59, 59, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        platform::LocalTime t = UtcTime(c.seconds);
        EXPECT_EQ(c.t.year, t.year);
        EXPECT_EQ(c.t.month, t.month);
        EXPECT_EQ(c.t.day, t.day);
        EXPECT_EQ(c.t.hour, t.hour);
        EXPECT_EQ(c.t.minute, t.minute);
        EXPECT_EQ(c.t.second, t.second);
        EXPECT_EQ(0, t.offset);
    }
}

// Day after day from year -1000 to 3000, each noon one calendar day after
// the last: every month length and leap rule of the conversion is met.
TEST(StampTest, UtcTimeWalksTheCalendar)
{
    // Noon is used (start plus 43200) so an error of a few hours shows as a wrong hour rather than
    // slipping to a neighbouring date.
    const int64_t start = -93724128000;   // -1000-01-01 00:00:00
    Civil want{-1000, 1, 1};
    // Steps one day of 86400 seconds at a time; the loop ends once NextDay carries want into 3001,
    // about 1.46 million days in all.
    for (int64_t s = start + 43200; want.year <= 3000; s += 86400) {
        platform::LocalTime t = UtcTime(s);
        if (t.year != want.year || t.month != want.month || t.day != want.day || t.hour != 12) {
            // FAIL returns at the first wrong day instead of reporting every later day that the
            // same error shifts.
            FAIL() << "second " << s << ": " << t.year << "-" << t.month << "-" << t.day << " " << t.hour
                   << "h, want " << want.year << "-" << want.month << "-" << want.day << " 12h";
        }
        // The reference date advances only through NextDay and IsLeap, never through UtcTime.
        want = NextDay(want);
    }
}

} // namespace
