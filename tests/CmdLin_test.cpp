#include "CmdLin.h"

#include <gtest/gtest.h>

namespace {

// "--" ends the switches; --help and --version are the long switches a
// caller asks about. Each case gives every query's answer for one list.
struct EndOfSwitchesCase {
    ArgList args;
    std::string letters;   // of "EFHPTXV-", those SwitchPresent finds
    int32_t x;             // SwitchValue of X
    ArgList plain;         // the plain parameters, in order
    bool help;             // LongSwitchPresent "help"
    bool version;          // LongSwitchPresent "version"
};

const EndOfSwitchesCase kEndOfSwitches[] = {
    // An absolute path needs "--"; without it, it is switch V.
    {{"/P", "--", "/var/log/ping.csv"}, "P", 0, {"/var/log/ping.csv"}, false, false},
    {{"/P", "/var/log/ping.csv"}, "PV", 0, {}, false, false},
    // "--" alone is neither switch nor parameter; a second one is plain.
    {{"--"}, "", 0, {}, false, false},
    {{"--", "--", "-x"}, "", 0, {"--", "-x"}, false, false},
    {{"a", "--", "b", "/E"}, "", 0, {"a", "b", "/E"}, false, false},
    {{"/E", "--", "/F", "-X5"}, "E", 0, {"/F", "-X5"}, false, false},
    // First occurrence wins only among the switches.
    {{"/X2", "--", "/X5"}, "X", 2, {"/X5"}, false, false},
    {{"--", "/X5"}, "", 0, {"/X5"}, false, false},
    // Long switches: exact and before "--" only; their letter is '-'.
    {{"--help"}, "-", 0, {}, true, false},
    {{"--version", "out.csv"}, "-", 0, {"out.csv"}, false, true},
    {{"--", "--help", "--version"}, "", 0, {"--help", "--version"}, false, false},
    {{"--version", "--", "--help"}, "-", 0, {"--help"}, false, true},
    {{"--helpme", "--he", "--HELP", "--help=1", "---help", "-help"}, "-H", 0, {}, false, false},
    {{"/help", "-version"}, "HV", 0, {}, false, false},
    // Other long arguments stay ignored switches.
    {{"--xyz", "out.csv", "--t3"}, "-", 0, {"out.csv"}, false, false},
    // A lone '-' or '/' is a switch without a letter, not "--".
    {{"-", "/", "x--"}, "", 0, {"x--"}, false, false},
};

TEST(CmdLin, EndOfSwitchesAndLongSwitches)
{
    for (const EndOfSwitchesCase &c : kEndOfSwitches) {
        std::string list;
        for (const std::string &a : c.args)
            list += " '" + a + "'";
        SCOPED_TRACE("arguments" + list);
        for (char letter : std::string("EFHPTXV-"))
            EXPECT_EQ(SwitchPresent(c.args, letter), c.letters.find(letter) != std::string::npos)
                << "letter " << letter;
        EXPECT_EQ(SwitchValue(c.args, 'X'), c.x);
        EXPECT_EQ(PlainParamCount(c.args), static_cast<int>(c.plain.size()));
        for (size_t n = 0; n <= c.plain.size() + 1; n++) {
            std::string want = n >= 1 && n <= c.plain.size() ? c.plain[n - 1] : std::string();
            EXPECT_EQ(PlainParam(c.args, static_cast<int>(n)), want) << "PlainParam " << n;
        }
        EXPECT_EQ(LongSwitchPresent(c.args, "help"), c.help);
        EXPECT_EQ(LongSwitchPresent(c.args, "version"), c.version);
    }
}

} // namespace
