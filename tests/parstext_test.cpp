// Finding the n-th token of a text, and the cuts of the token rule it is
// held against.
#include "parstext.h"

#include <gtest/gtest.h>

#include "generated_lines.h"
#include "next_token.h"
#include "show.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct Cut {
    std::string token;
    std::string rest;   // the text after the call
};

struct TokenCase {
    std::string text;
    char delim;
    std::vector<Cut> cuts;   // one per call, in order
};

std::string S(const char *p, size_t n) { return std::string(p, n); }

std::string NthToken(const std::string &text, int32_t n)
{
    size_t start, len;
    FindNthToken(text, n, start, len);
    return text.substr(start, len);
}

// Each call of the rule's cut, and for the space, the delimiter /X cuts
// at, the token FindNthToken finds for that many calls. The rule's other
// delimiters hold it to its own cuts.
TEST(ParsTextTest, TokenCuts)
{
    const TokenCase cases[] = {
        // Space delimiter: runs of spaces and tabs separate.
        {"  alpha beta", ' ', {{"alpha", "beta"}, {"beta", ""}, {"", ""}}},
        {"alpha", ' ', {{"alpha", ""}, {"", ""}}},
        {"", ' ', {{"", ""}, {"", ""}}},
        {" \t \t ", ' ', {{"", ""}}},
        {"a\tb", ' ', {{"a", "b"}, {"b", ""}}},
        {"a b\tc", ' ', {{"a", "b\tc"}, {"b", "c"}, {"c", ""}, {"", ""}}},
        // Only the one delimiter byte goes; what follows stays until the
        // next call strips it.
        {"a  b", ' ', {{"a", " b"}, {"b", ""}}},
        {"a\t\tb", ' ', {{"a", "\tb"}, {"b", ""}}},
        {"a \tb", ' ', {{"a", "\tb"}, {"b", ""}}},
        {"a\t b", ' ', {{"a", " b"}, {"b", ""}}},
        {"a ", ' ', {{"a", ""}, {"", ""}}},
        // Whichever of space and tab comes first ends the token.
        {"ab\tc d", ' ', {{"ab", "c d"}, {"c", "d"}}},
        {"ab c\td", ' ', {{"ab", "c\td"}, {"c", "d"}}},
        {"a b c d e", ' ', {{"a", "b c d e"}, {"b", "c d e"}, {"c", "d e"}, {"d", "e"}, {"e", ""}}},
        // Other delimiters: two in a row give an empty token.
        {"a,,b", ',', {{"a", ",b"}, {"", "b"}, {"b", ""}, {"", ""}}},
        {" x ,y", ',', {{"x ", "y"}, {"y", ""}}},
        {"a, b", ',', {{"a", " b"}, {"b", ""}}},
        {",a", ',', {{"", "a"}, {"a", ""}}},
        {"  ,a", ',', {{"", "a"}, {"a", ""}}},
        {"a,", ',', {{"a", ""}, {"", ""}}},
        {"abc", ',', {{"abc", ""}}},
        {"a b,c", ',', {{"a b", "c"}, {"c", ""}}},
        // The tab counts only beside the space.
        {"a\tb,c", ',', {{"a\tb", "c"}, {"c", ""}}},
        {"a b\tc", '\t', {{"a b", "c"}, {"c", ""}}},
        {"a\tb c", '\t', {{"a", "b c"}, {"b c", ""}}},
        {"a;b", ';', {{"a", "b"}, {"b", ""}}},
        {"a\xC8" "b", '\xC8', {{"a", "b"}, {"b", ""}}},
        // Leading bytes up to 32 are stripped, NUL included; 33 and up are not.
        {S("\r\n\x01\x1f\0\t x y", 10), ' ', {{"x", "y"}, {"y", ""}}},
        {S("\0", 1), ' ', {{"", ""}}},
        {"\x1a\x1b", ',', {{"", ""}}},
        {"\xC8" "abc def", ' ', {{"\xC8" "abc", "def"}, {"def", ""}}},
        {" \xC8", ' ', {{"\xC8", ""}}},
        {"\x80 \xFF", ' ', {{"\x80", "\xFF"}, {"\xFF", ""}}},
        {"\x7F" "a", ' ', {{"\x7F" "a", ""}}},
        {"!a", ' ', {{"!a", ""}}},
        // Control bytes other than the tab do not end a token.
        {S("a\rb\0c d", 7), ' ', {{S("a\rb\0c", 5), "d"}, {"d", ""}}},
        {"a\nb", ' ', {{"a\nb", ""}}},
        {"a \r\nb", ' ', {{"a", "\r\nb"}, {"b", ""}}},
        {"x\r,\ry", ',', {{"x\r", "\ry"}, {"y", ""}}},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE("text '" + Show(c.text) + "' delim '" + Show(std::string(1, c.delim)) + "'");
        std::string text = c.text;
        std::string token = "stale";
        for (size_t i = 0; i < c.cuts.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            NextToken(text, token, c.delim);
            EXPECT_EQ(Show(c.cuts[i].token), Show(token));
            EXPECT_EQ(c.cuts[i].token, token);
            EXPECT_EQ(Show(c.cuts[i].rest), Show(text));
            EXPECT_EQ(c.cuts[i].rest, text);
            if (c.delim == ' ') {
                EXPECT_EQ(Show(c.cuts[i].token), Show(NthToken(c.text, static_cast<int32_t>(i + 1))));
            }
        }
    }
}

// Every token of a long line is found, the last one included, and none
// after it.
TEST(ParsTextTest, EveryTokenOfALongLine)
{
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 500; ++i) {
        want.push_back("t" + std::to_string(i));
        text += want.back();
        text += (i % 3 == 0) ? " \t " : (i % 3 == 1 ? "\t" : " ");
    }
    for (int32_t n = 1; n <= 500; ++n)
        ASSERT_EQ(want[n - 1], NthToken(text, n)) << "token " << n;
    EXPECT_EQ("", NthToken(text, 501));
    EXPECT_EQ("", NthToken(text, 2147483647));
}

TEST(ParsTextTest, MatchesTheRuleOnGeneratedLines)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghij", "klmnopqrstu", " ", "  ", "\t",
                                             "\r", std::string(1, '\0'), "\x01", "\xC8", ",", ";"};
    for (const std::string &line : Lines(pieces, 3000, 12)) {
        SCOPED_TRACE("text '" + Show(line) + "'");
        std::string text = line, token;
        for (int32_t n = 1; n <= 6; n++) {
            NextToken(text, token, ' ');
            ASSERT_EQ(Show(token), Show(NthToken(line, n))) << "token " << n;
        }
    }
}

// The search in a padded line reads past the text: what lies there,
// spaces and tabs included, must never end a token or become one.
TEST(ParsTextTest, PaddedAgreesWhateverLiesPastTheText)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghijklmnopqrstuvwxyz", " ", "  ", "\t",
                                             "\r", std::string(1, '\0'), "\xC8"};
    for (const std::string slack : {"a b c d e f g h ", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t",
                                    "xyz\tuvw rst opq "}) {
        for (const std::string &line : Lines(pieces, 3000, 12)) {
            SCOPED_TRACE("text '" + Show(line) + "' followed by '" + Show(slack) + "'");
            const std::string buf = line + slack + std::string(kPastLine, ' ');
            const std::string_view text(buf.data(), line.size());
            for (int32_t n = 1; n <= 6; n++) {
                size_t start, len, wantStart, wantLen;
                FindNthToken(text, n, wantStart, wantLen);
                FindNthToken(PaddedLine{text}, n, start, len);
                ASSERT_EQ(Show(line.substr(wantStart, wantLen)), Show(buf.substr(start, len))) << "token " << n;
            }
        }
    }
}

} // namespace
