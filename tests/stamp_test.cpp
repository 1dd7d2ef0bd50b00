// Stamp text and the choice of separator.
#include "stamp.h"

#include <gtest/gtest.h>

#include "show.h"

#include <optional>
#include <string>
#include <utility>

namespace {

struct StampCase {
    platform::LocalTime t;   // year, month, day, hour, minute, second, offset
    std::string sep;
    std::string stamp;
};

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
        std::string out = "left over from some earlier line";
        FormatStamp(c.t, c.sep, out);
        EXPECT_EQ(Show(c.stamp), Show(out));
    }
}

// The run keeps one stamp string; each call replaces what it held.
TEST(StampTest, FormatStampReusesOneString)
{
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t n = sizeof kStampCases / sizeof kStampCases[0];
        for (size_t i = 0; i < n; ++i) {
            const StampCase &c = kStampCases[pass == 0 ? i : n - 1 - i];
            SCOPED_TRACE(Describe(c.t, c.sep));
            FormatStamp(c.t, c.sep, out);
            EXPECT_EQ(Show(c.stamp), Show(out));
        }
    }
}

TEST(StampTest, StampSeparator)
{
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
