// Switch and parameter queries: matching, values and plain parameters.
#include "CmdLin.h"

#include <gtest/gtest.h>

#include "show.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct SwitchCase {
    ArgList args;
    char letter;
    int index;       // expected SwitchIndex; SwitchPresent is index != 0
    int32_t value;   // expected SwitchValue
};

TEST(CmdLinTest, SwitchQueries)
{
    const SwitchCase cases[] = {
        // Letters and both switch characters, either case.
        {{"out.csv", "/x2", "-T3"}, 'X', 2, 2},
        {{"out.csv", "/x2", "-T3"}, 'x', 2, 2},
        {{"out.csv", "/x2", "-T3"}, 't', 3, 3},
        {{"out.csv", "/x2", "-T3"}, 'F', 0, 0},
        {{"/X"}, 'X', 1, 0},
        {{"/Xabc"}, 'X', 1, 0},
        {{"/h"}, 'H', 1, 0},
        {{"-H"}, 'h', 1, 0},
        // Only the first two bytes decide the match.
        {{"/help"}, 'H', 1, 0},
        {{"/Xylophone"}, 'X', 1, 0},
        {{"-x5"}, 'X', 1, 5},
        {{"--x5"}, 'X', 0, 0},
        {{"--x5"}, '-', 1, 5},
        {{"//X"}, '/', 1, 0},
        {{"x/5"}, 'X', 0, 0},
        {{"\\X5"}, 'X', 0, 0},
        {{"+X5"}, 'X', 0, 0},
        // The index counts every argument, plain parameters included.
        {{"a", "b", "/Q", "-e"}, 'E', 4, 0},
        {{"a", "/X", "3"}, 'X', 2, 0},
        // First occurrence wins, even when its value is unusable.
        {{"/X2", "/X5"}, 'X', 1, 2},
        {{"/Xa", "/X5"}, 'X', 1, 0},
        {{"/X", "/X5"}, 'X', 1, 0},
        {{"-x7", "/X5"}, 'X', 1, 7},
        {{"/E", "/X9", "-x4"}, 'x', 2, 9},
        // Only A..Z fold; neighbours and non-ASCII bytes compare as they are.
        {{"/\xC9"}, '\xE9', 0, 0},
        {{"/\xE9"}, '\xC9', 0, 0},
        {{"/\xC9"}, '\xC9', 1, 0},
        {{"/\xE9" "12"}, '\xE9', 1, 12},
        {{"/{"}, '[', 0, 0},
        {{"/["}, '{', 0, 0},
        {{"/@"}, '`', 0, 0},
        {{"/`"}, '@', 0, 0},
        {{"/Z"}, 'z', 1, 0},
        {{"/a"}, 'A', 1, 0},
        // The value text is everything after the letter.
        {{"/X 3"}, 'X', 1, 3},
        {{"/X 3 "}, 'X', 1, 0},
        {{"/X-2"}, 'X', 1, -2},
        {{"/X$10"}, 'X', 1, 16},
        {{"/XX10"}, 'X', 1, 16},
        {{"/xx10"}, 'X', 1, 16},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(Show(c.args) + " letter '" + Show(std::string(1, c.letter)) + "'");
        EXPECT_EQ(c.index, SwitchIndex(c.args, c.letter));
        EXPECT_EQ(c.index != 0, SwitchPresent(c.args, c.letter));
        EXPECT_EQ(c.value, SwitchValue(c.args, c.letter));
    }
}

// Arguments that can never match any letter, asked about every byte.
TEST(CmdLinTest, NothingMatchesWithoutALetter)
{
    const ArgList lists[] = {
        {},
        {"/", "-"},
        {"a", "b.txt", "x", "X5"},
    };
    for (const ArgList &args : lists) {
        SCOPED_TRACE(Show(args));
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const char letter = static_cast<char>(b);
            EXPECT_EQ(0, SwitchIndex(args, letter));
            EXPECT_FALSE(SwitchPresent(args, letter));
            EXPECT_EQ(0, SwitchValue(args, letter));
        }
    }
}

// One argument as the list queries read it: a switch or not, and its
// letter.
TEST(CmdLinTest, OneArgument)
{
    const struct {
        std::string arg;
        bool isSwitch;
        int letter;
    } cases[] = {
        {"/X3", true, 'x'}, {"-x3", true, 'x'}, {"/help", true, 'h'},
        {"-?", true, '?'}, {"--x5", true, '-'}, {"//X", true, '/'},
        {"/\xC9", true, 0xC9}, {"/[", true, '['}, {"/Z", true, 'z'},
        {std::string("/\0", 2), true, 0},
        {"/", true, -1}, {"-", true, -1},
        {"", false, -1}, {"x", false, -1}, {"X5", false, -1},
        {"\\X5", false, -1}, {"+X5", false, -1}, {" /X", false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("'" + Show(c.arg) + "'");
        EXPECT_EQ(c.isSwitch, IsSwitch(c.arg));
        EXPECT_EQ(c.letter, SwitchLetter(c.arg));
    }
}

struct ParamCase {
    ArgList args;
    int count;
    std::vector<std::pair<int, std::string>> params;  // n and PlainParam(n)
};

TEST(CmdLinTest, PlainParameters)
{
    const ParamCase cases[] = {
        {{}, 0, {{0, ""}, {1, ""}, {2, ""}}},
        {{"out.csv", "/x2", "-T3"}, 1, {{1, "out.csv"}, {2, ""}}},
        {{"a", "b"}, 2, {{0, ""}, {-1, ""}, {INT_MIN, ""}, {1, "a"}, {2, "b"}, {3, ""}, {INT_MAX, ""}}},
        {{"/x", "a", "-y", "b", "/", "-", "c"}, 3, {{1, "a"}, {2, "b"}, {3, "c"}, {4, ""}}},
        {{"/", "-"}, 0, {{1, ""}}},
        {{"/X", "3"}, 1, {{1, "3"}}},
        {{"/?", "/Q", "-help"}, 0, {{1, ""}}},
        {{"x/y", "a-b", "\\c", "\xE9t\xE9.csv", " lead"}, 5,
         {{1, "x/y"}, {2, "a-b"}, {3, "\\c"}, {4, "\xE9t\xE9.csv"}, {5, " lead"}}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(Show(c.args));
        EXPECT_EQ(c.count, PlainParamCount(c.args));
        for (const auto &p : c.params) {
            SCOPED_TRACE(p.first);
            EXPECT_EQ(p.second, PlainParam(c.args, p.first));
        }
    }
}

struct IntCase {
    std::string text;
    bool ok;
    int32_t value;   // meaningful only when ok
};

// The integer rule, shared by ParseInteger and SwitchValue.
const IntCase kIntCases[] = {
    // Decimal, signs, leading spaces.
    {"0", true, 0},
    {"3", true, 3},
    {"+3", true, 3},
    {"-2", true, -2},
    {"-0", true, 0},
    {"0010", true, 10},
    {"00", true, 0},
    {" 3", true, 3},
    {"   -17", true, -17},
    {"  +0x1F", true, 31},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, INT32_MIN},
    {"0002147483647", true, 2147483647},
    {"-0002147483648", true, INT32_MIN},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"4294967295", false, 0},
    {"4294967296", false, 0},
    {"99999999999", false, 0},
    {"99999999999999999999999", false, 0},
    // Hex prefixes.
    {"$10", true, 16},
    {"x10", true, 16},
    {"X10", true, 16},
    {"0x10", true, 16},
    {"0X10", true, 16},
    {"$aBcDeF", true, 0xABCDEF},
    {"$0", true, 0},
    {"0x0", true, 0},
    {"+$10", true, 16},
    {"-x10", true, -16},
    {"-0x1", true, -1},
    {" $7FFFFFFF", true, 2147483647},
    {"$80000000", true, INT32_MIN},
    {"$FFFFFFFF", true, -1},
    {"$ffffffff", true, -1},
    {"0xFFFFFFFE", true, -2},
    {"-$FFFFFFFF", true, 1},
    {"-$7FFFFFFF", true, -2147483647},
    // At most 8 significant hex digits; leading zeros do not count.
    {"$000000010", true, 16},
    {"$0000000000000001", true, 1},
    {"0x00000000FFFFFFFF", true, -1},
    {"$100000000", false, 0},
    {"$FFFFFFFFF", false, 0},
    {"-$100000000", false, 0},
    // A sign or prefix with nothing after it.
    {"", false, 0},
    {" ", false, 0},
    {"   ", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"$", false, 0},
    {"x", false, 0},
    {"X", false, 0},
    {"0x", false, 0},
    {"0X", false, 0},
    {"-$", false, 0},
    {"+0x", false, 0},
    // Anything out of place.
    {"3 ", false, 0},
    {"3a", false, 0},
    {"a", false, 0},
    {"abc", false, 0},
    {"1A", false, 0},
    {"1e3", false, 0},
    {"1.5", false, 0},
    {"\t3", false, 0},
    {"3\t", false, 0},
    {" \t3", false, 0},
    {"- 3", false, 0},
    {"+ 3", false, 0},
    {"--3", false, 0},
    {"+-3", false, 0},
    {"-+3", false, 0},
    {"3-", false, 0},
    {"$-10", false, 0},
    {"$+10", false, 0},
    {"$ 10", false, 0},
    {"0x 10", false, 0},
    {"$$10", false, 0},
    {"0xx10", false, 0},
    {"$G", false, 0},
    {"0x1g", false, 0},
    {"#10", false, 0},
    {"0b1", false, 0},
    {"h10", false, 0},
    {"10h", false, 0},
    {std::string("1\0", 2), false, 0},
    {std::string("\0" "1", 2), false, 0},
    {"\xB3", false, 0},
};

TEST(CmdLinTest, ParseIntegerRule)
{
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE("'" + Show(c.text) + "'");
        const int32_t untouched = 123456789;
        int32_t out = untouched;
        EXPECT_EQ(c.ok, ParseInteger(c.text, out));
        EXPECT_EQ(c.ok ? c.value : untouched, out);
    }
}

TEST(CmdLinTest, SwitchValueFollowsTheIntegerRule)
{
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE("'/X" + Show(c.text) + "'");
        const ArgList args = {"/X" + c.text};
        EXPECT_EQ(c.ok ? c.value : 0, SwitchValue(args, 'X'));
        EXPECT_EQ(c.ok ? c.value : 0, SwitchValue(args, 'x'));
        EXPECT_EQ(c.ok ? c.value : 0, SwitchNumber(c.text));
    }
}

// Only the first 255 bytes after the letter are converted.
TEST(CmdLinTest, ValueTextIsCutAt255Bytes)
{
    struct LongCase {
        std::string text;   // everything after "/X"
        int32_t value;
    };
    const LongCase cases[] = {
        // Bytes 255 and 256 of the value are the digits 1 and 2: the cut
        // leaves 1 (12 would mean 256 bytes kept, 0 would mean 254).
        {std::string(254, '0') + "12", 1},
        // 300 bytes, junk after byte 255: the junk is never seen.
        {std::string(254, '0') + "7" + std::string(45, 'x'), 7},
        {std::string(254, ' ') + "5" + " ", 5},
        {std::string(250, ' ') + "-0x10" + "zz", -16},
        {"$" + std::string(253, '0') + "F" + std::string(46, 'F'), 15},
        // 300 bytes whose first 255 are digits that do not fit: an error.
        {std::string(300, '1'), 0},
        {"$" + std::string(299, 'F'), 0},
        // Exactly 255 bytes, all used.
        {std::string(252, ' ') + "-12", -12},
        {std::string(252, ' ') + "-12" + "3", -12},
    };
    for (const LongCase &c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.text.size()) + ": '" + Show(c.text) + "'");
        EXPECT_EQ(c.value, SwitchValue(ArgList{"/X" + c.text}, 'X'));
        EXPECT_EQ(c.value, SwitchNumber(c.text));
    }

    // ParseInteger itself has no length limit.
    int32_t out = 0;
    EXPECT_TRUE(ParseInteger(std::string(254, '0') + "12", out));
    EXPECT_EQ(12, out);
    EXPECT_TRUE(ParseInteger(std::string(1000, ' ') + std::string(1000, '0') + "42", out));
    EXPECT_EQ(42, out);
    EXPECT_FALSE(ParseInteger(std::string(254, '0') + "7" + std::string(45, 'x'), out));
}

// "--" ends the switches. Each case gives every query's answer for one list.
struct EndOfSwitchesCase {
    ArgList args;
    std::string letters;   // of "EFHPTXV-", those SwitchPresent finds
    int32_t x;             // SwitchValue of X
    ArgList plain;         // the plain parameters, in order
};

TEST(CmdLinTest, EndOfSwitches)
{
    const EndOfSwitchesCase cases[] = {
        // An absolute path needs "--"; without it, it is switch V.
        {{"/P", "--", "/var/log/ping.csv"}, "P", 0, {"/var/log/ping.csv"}},
        {{"/P", "/var/log/ping.csv"}, "PV", 0, {}},
        // "--" alone is neither switch nor parameter; a second one is plain.
        {{"--"}, "", 0, {}},
        {{"--", "--", "-x"}, "", 0, {"--", "-x"}},
        {{"a", "--", "b", "/E"}, "", 0, {"a", "b", "/E"}},
        {{"/E", "--", "/F", "-X5"}, "E", 0, {"/F", "-X5"}},
        // First occurrence wins only among the switches.
        {{"/X2", "--", "/X5"}, "X", 2, {"/X5"}},
        {{"--", "/X5"}, "", 0, {"/X5"}},
        // To the queries a long argument is a switch whose letter is '-'.
        {{"--help"}, "-", 0, {}},
        {{"--version", "out.csv"}, "-", 0, {"out.csv"}},
        {{"--", "--help", "--version"}, "", 0, {"--help", "--version"}},
        {{"--version", "--", "--help"}, "-", 0, {"--help"}},
        {{"--helpme", "--he", "--HELP", "--help=1", "---help", "-help"}, "-H", 0, {}},
        {{"/help", "-version"}, "HV", 0, {}},
        // Any other long argument likewise.
        {{"--xyz", "out.csv", "--t3"}, "-", 0, {"out.csv"}},
        // A lone '-' or '/' is a switch without a letter, not "--".
        {{"-", "/", "x--"}, "", 0, {"x--"}},
    };
    for (const EndOfSwitchesCase &c : cases) {
        SCOPED_TRACE(Show(c.args));
        for (char letter : std::string("EFHPTXV-")) {
            SCOPED_TRACE(std::string("letter ") + letter);
            EXPECT_EQ(c.letters.find(letter) != std::string::npos, SwitchPresent(c.args, letter));
        }
        EXPECT_EQ(c.x, SwitchValue(c.args, 'X'));
        EXPECT_EQ(static_cast<int>(c.plain.size()), PlainParamCount(c.args));
        for (size_t n = 0; n <= c.plain.size() + 1; ++n) {
            SCOPED_TRACE(n);
            const std::string want = n >= 1 && n <= c.plain.size() ? c.plain[n - 1] : std::string();
            EXPECT_EQ(want, PlainParam(c.args, static_cast<int>(n)));
        }
    }
}

} // namespace
