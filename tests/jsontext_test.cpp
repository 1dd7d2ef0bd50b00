// Bytes as the inside of a JSON string: the escapes, valid UTF-8 kept, and
// one \ufffd for each maximal invalid subsequence, where Python's
// bytes.decode("utf-8", "replace") puts its U+FFFD (the table's right
// column is what Python's decode and json.dumps(ensure_ascii=False) give,
// with \ufffd written as the escape). The end-to-end cases compare with
// Python itself over random bytes.
#include "jsontext.h"

#include <gtest/gtest.h>

#include "show.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string Escaped(const std::string &s)
{
    std::string out(kJsonGrowth * s.size() + 1, '#');
    size_t n = EscapeJson(s, &out[0]);
    EXPECT_LE(n, kJsonGrowth * s.size());
    out.resize(n);
    return out;
}

struct Case {
    std::string bytes;
    std::string text;
};

TEST(JsonTextTest, EscapesAndReplacements)
{
    const Case cases[] = {
        {"a \"b\"", "a \\\"b\\\""},
        {"back\\slash", "back\\\\slash"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"\0\x01\x1b\x1f"s, "\\u0000\\u0001\\u001b\\u001f"},
        {" ~\x7f", " ~\x7f"},
        // Valid UTF-8 as it stands, a real U+FFFD among it.
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd", "\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd"},
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},             // U+D7FF, below the surrogates
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},     // U+10FFFF
        // Bytes that start nothing: each is one subsequence.
        {"\xff", "\\ufffd"},
        {"\x80", "\\ufffd"},
        {"\xbf\x80", "\\ufffd\\ufffd"},
        {"\xf5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"\xf8\x88\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
        // Overlong forms, surrogates and values over U+10FFFF: the lead
        // byte alone, then each continuation byte.
        {"\xc0\x80", "\\ufffd\\ufffd"},
        {"\xc1\xbf", "\\ufffd\\ufffd"},
        {"\xe0\x80\x80", "\\ufffd\\ufffd\\ufffd"},
        {"\xe0\x9f\xbf", "\\ufffd\\ufffd\\ufffd"},
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"\xf0\x8f\xbf\xbf", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        // A truncated sequence is one subsequence, however long.
        {"\xc3", "\\ufffd"},
        {"\xe2\x82", "\\ufffd"},
        {"\xe2\x82" "a", "\\ufffd" "a"},
        {"\xf0\x9f", "\\ufffd"},
        {"\xf0\x9f\x98", "\\ufffd"},
        {"\xf0\x9f\x98" "a", "\\ufffd" "a"},
        {"\xc3\xc3\xa9", "\\ufffd\xc3\xa9"},
        {"\xe2\x82\xe2\x82\xac", "\\ufffd\xe2\x82\xac"},
        {"a\xf0\x9f\x98\x80\x80" "b", "a\xf0\x9f\x98\x80\\ufffd" "b"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \\ufffd"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show(c.text), Show(Escaped(c.bytes))) << Show(c.bytes);
}

// What one byte on its own becomes.
std::string Alone(unsigned char c)
{
    const char *hex = "0123456789abcdef";
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    }
    if (c < 0x20)
        return "\\u00"s + hex[c >> 4] + hex[c & 15];
    if (c >= 0x80)
        return "\\ufffd";
    return std::string(1, static_cast<char>(c));
}

TEST(JsonTextTest, EveryByteAlone)
{
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(Alone(static_cast<unsigned char>(c)), Escaped(std::string(1, static_cast<char>(c)))) << c;
}

std::string Plain(size_t n)
{
    const std::string abc = "abcdefghijklmnopqrstuvwxyz 0123456789.,:;=+-()[]{}'~";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += abc[i % abc.size()];
    return s;
}

// Lines of every length up to a few blocks of the copy, each with one byte
// or character that needs a change, or none, at every place: the copy of a
// plain line and the escape of any line agree with the byte's own escape,
// whichever block (or overlapping last one) it falls in.
TEST(JsonTextTest, EveryPlaceInLinesOfEveryLength)
{
    const std::string specials[] = {"\"", "\\", "\x01", "\xff", "\xc3\xa9", "\xe2\x82", "\x7f"};
    std::vector<char> out(1000);
    for (size_t n = 0; n <= 100; n++) {
        const std::string plain = Plain(n);
        ASSERT_EQ(n, CopyPlainJson(plain, out.data()));
        EXPECT_EQ(plain, std::string(out.data(), n));
        EXPECT_EQ(plain, Escaped(plain));
        for (const std::string &sp : specials) {
            for (size_t at = 0; at + sp.size() <= n; at++) {
                std::string line = plain;
                line.replace(at, sp.size(), sp);
                std::string want = plain.substr(0, at) + Escaped(sp) + plain.substr(at + sp.size());
                EXPECT_EQ(Show(want), Show(Escaped(line))) << Show(line);
                // The quick copy takes ASCII only, valid UTF-8 going the
                // longer way; it stops before the byte, and the longer way
                // goes on from there.
                const size_t plain = CopyPlainJson(line, out.data());
                if (sp == "\x7f") {
                    EXPECT_EQ(n, plain) << Show(line);
                } else {
                    EXPECT_LE(plain, at) << Show(line);
                }
                EXPECT_EQ(line.substr(0, plain), std::string(out.data(), plain));
                const size_t len = EscapeJsonFrom(line, plain, out.data());
                EXPECT_EQ(Show(want), Show(std::string(out.data(), len))) << Show(line);
            }
        }
    }
}

// A line escaped in pieces is the line escaped whole, wherever the piece
// ends: JsonPiece never cuts a character or an invalid subsequence.
TEST(JsonTextTest, PiecesCutNothing)
{
    const std::string parts[] = {"ab", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82", "\xf0\x9f\x98",
                                 "\x80\x80\x80\x80\x80", "\xff", "\""};
    std::string s;
    for (int round = 0; round < 6; round++)
        for (const std::string &p : parts)
            s += p;
    const std::string whole = Escaped(s);
    for (size_t most = 4; most <= s.size(); most++) {
        std::string got;
        for (std::string_view rest = s; !rest.empty();) {
            size_t k = JsonPiece(rest, most);
            ASSERT_GE(k, std::min(most - 3, rest.size())) << most;
            ASSERT_LE(k, most) << most;
            got += Escaped(std::string(rest.substr(0, k)));
            rest.remove_prefix(k);
        }
        EXPECT_EQ(whole, got) << "pieces of " << most;
    }
}

} // namespace
