// The /N name pattern: the conversions it knows, and the names it gives.
#include "filename.h"

#include <gtest/gtest.h>

#include "show.h"

#include <string>

namespace {

struct NameCase {
    platform::LocalTime t;   // year, month, day, hour, minute, second, offset
    std::string pattern;
    std::string name;
};

TEST(FileNameTest, ExpandsEachConversion)
{
    const NameCase cases[] = {
        {{2026, 12, 17, 4, 3, 9, 3600}, "ping-%Y-%m-%d.csv", "ping-2026-12-17.csv"},
        {{2026, 1, 2, 3, 4, 5, 0}, "%Y%m%d-%H%M", "20260102-0304"},
        {{2026, 12, 17, 23, 59, 59, 0}, "logs/%Y/%j/%H.csv", "logs/2026/351/23.csv"},
        // No conversion at all, and text around every kind.
        {{2026, 12, 17, 0, 0, 0, 0}, "plain.csv", "plain.csv"},
        {{2026, 12, 17, 0, 0, 0, 0}, "", ""},
        {{2026, 12, 17, 0, 0, 0, 0}, "%H%M", "0000"},
        // %% is one '%', and what follows it is text.
        {{2026, 12, 17, 0, 0, 0, 0}, "100%%.csv", "100%.csv"},
        {{2026, 12, 17, 0, 0, 0, 0}, "%%Y %%%Y %%%%", "%Y %2026 %%"},
        // Bytes outside ASCII, and a backslash, as they are.
        {{2026, 12, 17, 0, 0, 0, 0}, "d\xC3\xA9j\xC3\xA0\\%d", "d\xC3\xA9j\xC3\xA0\\17"},
        // The year in at least four digits, as the stamp writes it.
        {{5, 3, 1, 0, 0, 0, 0}, "%Y", "0005"},
        {{12345, 3, 1, 0, 0, 0, 0}, "%Y", "12345"},
    };
    for (const NameCase &c : cases) {
        std::string out = "left over";
        ExpandFileName(c.pattern, c.t, out);
        EXPECT_EQ(Show(c.name), Show(out)) << Show(c.pattern);
    }
}

// The day of the year, through the leap years and the century rule.
TEST(FileNameTest, DayOfYear)
{
    struct {
        int year, month, day;
        const char *day_of_year;
    } const cases[] = {
        {2026, 1, 1, "001"}, {2026, 2, 28, "059"}, {2026, 3, 1, "060"}, {2026, 12, 31, "365"},
        {2024, 2, 29, "060"}, {2024, 3, 1, "061"}, {2024, 12, 31, "366"},
        {2000, 3, 1, "061"}, {1900, 3, 1, "060"}, {2100, 12, 31, "365"}, {1601, 12, 31, "365"},
    };
    for (const auto &c : cases) {
        std::string out;
        ExpandFileName("%j", platform::LocalTime{c.year, c.month, c.day, 12, 0, 0, 0}, out);
        EXPECT_EQ(c.day_of_year, out) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(FileNameTest, UnknownConversions)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"ping.csv", ""},
        {"%Y%m%d%H%M%j%%", ""},
        {"100%%", ""},
        {"x%q.csv", "%q"},
        {"x%", "%"},
        {"%%%", "%"},
        {"%Y-%y", "%y"},
        // Seconds would give a file a second: not offered.
        {"%H%M%S", "%S"},
        {"%e%q", "%e"},
        // The whole character after the '%', not its first byte.
        {"%\xC3\xA9t\xC3\xA9", "%\xC3\xA9"},
        {"%\xE2\x82\xAC", "%\xE2\x82\xAC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Show(c.second), Show(std::string(UnknownConversion(c.first)))) << Show(c.first);
}

} // namespace
