// The values the switches take, read from their text alone.
#include "optionvalues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "show.h"

namespace {

// Per the cases, ParseSize multiplies by 1024, 1024² or 1024³ for K, M or G in either case, so
// "50M" gives 50 × 1048576 = 52428800. Leading zeros read as decimal, so "007" is 7.
TEST(OptionValuesTest, SizesWithTheirUnits)
{
    const struct {
        std::string text;
        // Zero stands for a refused text, so a valid size is never zero. Signs, spaces, fractions,
        // hex, other suffixes, more than twelve digits and results past 64 bits all land here.
        uint64_t bytes;
    } cases[] = {
        {"1", 1}, {"4096", 4096}, {"007", 7},
        {"2k", 2048}, {"2K", 2048}, {"50M", 52428800}, {"50m", 52428800},
        {"3G", 3221225472}, {"3g", 3221225472},
        // Twelve digits at most, and nothing past 64 bits.
        {"999999999999", 999999999999}, {"1000000000000", 0},
        {"17179869183G", 18446744072635809792ull}, {"17179869184G", 0},
        {"999999999999G", 0},
        // None, and malformed ones.
        {"", 0}, {"0", 0}, {"0K", 0}, {"K", 0}, {"KK", 0}, {"1T", 0}, {"1KB", 0},
        {"-1", 0}, {"+1", 0}, {" 1", 0}, {"1 ", 0}, {"1.5K", 0}, {"0x10", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.bytes, ParseSize(c.text)) << Show(c.text);
}

// FractionDigits and IdleSeconds clamp instead of refusing. Anything below 1 becomes 3 digits and
// 10 seconds, digits stop at 9 and seconds at 86400, and values within range pass unchanged.
TEST(OptionValuesTest, NumbersHeldToTheirRanges)
{
    const struct {
        int32_t n, digits, seconds;
    } cases[] = {
        {INT32_MIN, 3, 10}, {-4, 3, 10}, {0, 3, 10}, {1, 1, 1}, {6, 6, 6}, {9, 9, 9}, {10, 9, 10},
        {86400, 9, 86400}, {86401, 9, 86400}, {INT32_MAX, 9, 86400},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.digits, FractionDigits(c.n)) << c.n;
        EXPECT_EQ(c.seconds, IdleSeconds(c.n)) << c.n;
    }
}

// A value after '=' and the argument after a long option, by the kind the
// option needs.
TEST(OptionValuesTest, WhetherATextIsAValueOfItsKind)
{
    const struct {
        const char *kind;
        std::string text;
        // value is IsValue's verdict on text after '='; next is IsNextValue's on the following
        // argument. For a number, IsValue takes any non-empty text, but next needs it to convert
        // whole within 32 bits. Hex and " +3" do, while "2x", "2147483648" and "--" do not. "--"
        // is never a next file name.
        bool value, next;
    } cases[] = {
        {kNumber, "3", true, true}, {kNumber, "0x10", true, true}, {kNumber, " +3", true, true},
        {kNumber, "2x", true, false}, {kNumber, "2147483648", true, false},
        {kNumber, "", false, false}, {kNumber, "--", true, false}, {kNumber, "log.csv", true, false},
        {kSize, "2k", true, true}, {kSize, "0", false, false}, {kSize, "1T", false, false},
        {kSize, "log.csv", false, false}, {kSize, "", false, false},
        {kCount, "1", true, true}, {kCount, "0x10", true, true}, {kCount, "0", false, false},
        {kCount, "-3", false, false}, {kCount, "log.csv", false, false},
        {kFileName, "a.csv", true, true}, {kFileName, "-x.csv", true, true},
        {kFileName, "--", true, false}, {kFileName, "", false, false},
        {kCommandText, "xz -9", true, true}, {kCommandText, "", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value, IsValue(c.kind, c.text)) << c.kind << ": " << Show(c.text);
        EXPECT_EQ(c.next, IsNextValue(c.kind, c.text)) << c.kind << ": " << Show(c.text);
    }
}

TEST(OptionValuesTest, APatternWithAnUnknownConversionIsRefused)
{
    const struct {
        // An empty refusal means the pattern is accepted. Here %Y, %m, %d and %% pass, while any
        // other conversion or a trailing % yields the message shown.
        std::string pattern, refusal;
    } cases[] = {
        {"ping-%Y-%m-%d.csv", ""}, {"log.csv", ""}, {"100%%.csv", ""},
        {"log-%Y-%e.csv", "unknown %e in the output file name (see --help)"},
        {"%q", "unknown %q in the output file name (see --help)"},
        {"x%", "a lone % ends the output file name (see --help)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.refusal, PatternRefusal(c.pattern)) << Show(c.pattern);
}

} // namespace
