// The fast token and ping-word scans against the rules written out the
// plain way, on many generated lines: pieces that match, nearly match and
// straddle the 16- and 64-byte windows the scans work in.
#include "Chronoscriber.h"
#include "parstext.h"

#include <gtest/gtest.h>

#include "show.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Lines glued from random pieces, the same ones every run.
std::vector<std::string> Lines(const std::vector<std::string> &pieces, size_t count, size_t maxPieces)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; i++) {
        std::string line;
        size_t n = next(static_cast<uint32_t>(maxPieces + 1));
        for (size_t k = 0; k < n; k++)
            line += pieces[next(static_cast<uint32_t>(pieces.size()))];
        lines.push_back(line);
    }
    return lines;
}

// Part of the token rule: leading bytes up to 32 go, the token ends at the
// delimiter (or, for a space, a tab), and that one byte goes with it.
void PlainNextToken(std::string &text, std::string &token, char delim)
{
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
        i++;
    text.erase(0, i);
    size_t end = 0;
    while (end < text.size() && text[end] != delim && !(delim == ' ' && text[end] == '\t'))
        end++;
    token = text.substr(0, end);
    text.erase(0, end < text.size() ? end + 1 : end);
}

// Step X: n cuts, stopping once the line is used up.
std::string PlainPick(std::string line, int32_t n)
{
    std::string token;
    for (int32_t i = 0; i < n; i++) {
        if (line.empty()) {
            token.clear();
            break;
        }
        PlainNextToken(line, token, ' ');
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
    std::string_view v = line, tail;
    ApplyTransforms(tf, v, tail);
    return std::string(v) + std::string(tail);
}

TEST(ReferenceTest, NextTokenMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghij", "klmnopqrstu", " ", "  ", "\t",
                                             "\r", std::string(1, '\0'), "\x01", "\xC8", ",", ";"};
    for (char delim : {' ', ',', '\t', '\xC8'}) {
        for (const std::string &line : Lines(pieces, 3000, 12)) {
            SCOPED_TRACE("text '" + Show(line) + "' delim '" + Show(std::string(1, delim)) + "'");
            std::string text = line, token = "stale";
            std::string plainText = line, plainToken;
            for (int cut = 0; cut < 6; cut++) {
                NextToken(text, token, delim);
                PlainNextToken(plainText, plainToken, delim);
                ASSERT_EQ(Show(plainToken), Show(token)) << "cut " << cut + 1;
                ASSERT_EQ(Show(plainText), Show(text)) << "cut " << cut + 1;
            }
        }
    }
}

TEST(ReferenceTest, TokenPickMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bc", "defghij", "klmnopqrstu", " ", "   ", "\t",
                                             "\r", std::string(1, '\0'), "\x01", "\xC8"};
    // Short lines, and lines of several 64-byte windows.
    std::vector<std::string> lines = Lines(pieces, 3000, 14);
    for (const std::string &line : Lines(pieces, 1000, 80))
        lines.push_back(line);
    for (int32_t n : {1, 2, 3, 4, 7, 20, 2147483647}) {
        const Transforms tf = ReadTransforms({"/X" + std::to_string(n)});
        for (const std::string &line : lines) {
            SCOPED_TRACE("/X" + std::to_string(n) + " on '" + Show(line) + "'");
            ASSERT_EQ(Show(PlainPick(line, n)), Show(Transformed(tf, line)));
        }
    }
}

TEST(ReferenceTest, PingModeMatchesTheRule)
{
    const std::vector<std::string> pieces = {"time", "timed", "timed out", " out", "tim", "t", "ti",
                                             "ms ", "ms", "m", "s ", "s", "=", "<", "14", " ",
                                             "x", "Reply from 10.0.0.1: bytes=32 ", "TTL=57"};
    std::vector<std::string> lines = Lines(pieces, 20000, 16);
    // The 999 bytes cut after "ms ", with lines on either side of it.
    for (size_t tail : {990, 995, 996, 997, 1000, 1100, 2000})
        for (const char *head : {"time=5ms ", "xx time<1ms ", "time=5ms  timed ou"})
            lines.push_back(std::string(head) + std::string(tail, 'y') + "KEEP ms time");
    const Transforms tf = ReadTransforms({"/P"});
    for (const std::string &line : lines) {
        SCOPED_TRACE("/P on '" + Show(line.substr(0, 80)) + "'");
        ASSERT_EQ(Show(PlainPing(line)), Show(Transformed(tf, line)));
    }
}

TEST(ReferenceTest, TrimMatchesTheRule)
{
    const std::vector<std::string> pieces = {"a", "bcd", " ", "\t", "efghijklm"};
    for (int32_t n : {1, 2, 5, 8, 9, 40}) {
        const Transforms tf = ReadTransforms({"/T" + std::to_string(n)});
        for (const std::string &line : Lines(pieces, 500, 10)) {
            ASSERT_EQ(line.substr(std::min(line.size(), static_cast<size_t>(n))), Transformed(tf, line))
                << "/T" << n << " on '" << line << "'";
        }
    }
}

} // namespace
