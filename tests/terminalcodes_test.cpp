// Terminal control sequences taken out of lines: a table of byte strings
// and what is left of each.
#include "terminalcodes.h"

#include <gtest/gtest.h>

#include <string>

#include "show.h"

namespace {

std::string Stripped(std::string text)
{
    text.resize(StripTerminalCodes(&text[0], text.size()));
    return text;
}

struct StripCase {
    std::string text;
    std::string left;
};

TEST(TerminalCodesTest, SequencesGoTextStays)
{
    const StripCase cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        // Colours around and inside tokens, and SGR with many parameters.
        {"\x1b[31mred\x1b[0m", "red"},
        {"a\x1b[01;31mb\x1b[mc d", "abc d"},
        {"time=\x1b[1m0.045\x1b[22m ms", "time=0.045 ms"},
        {"\x1b[38;2;255;128;0;48;5;21;1;3;4;7;9mX\x1b[39;49m", "X"},
        {"\x1b[38:2::255:128:0mX", "X"},
        // Cursor moves, erasing, private modes.
        {"\x1b[2K\x1b[1G 10%", " 10%"},
        {"\x1b[?25lbar\x1b[?25h", "bar"},
        {"\x1b[3A\x1b[10;20Hx\x1b[J", "x"},
        {"\x1b[>4;2m\x1b[ q.", "."},
        // OSC ended by BEL or by ESC \; a hyperlink keeps its text.
        {"\x1b]0;window title\x07text", "text"},
        {"\x1b]2;title\x1b\\text", "text"},
        {"see \x1b]8;;https://example.org/a?b=c\x1b\\the docs\x1b]8;;\x1b\\.", "see the docs."},
        {"\x1b]0;caf\xc3\xa9\x07!", "!"},
        // DCS, SOS, PM, APC up to ESC \.
        {"\x1bPq#0;2;0;0;0#0~~\x1b\\after", "after"},
        {"\x1bXsos\x07still\x1b\\x", "x"},
        {"\x1b^pm\x1b\\x", "x"},
        {"\x1b_Gf=100;AAAA\x1b\\x", "x"},
        // Two-byte sequences, and with intermediates.
        {"\x1b(Babc\x1b)0", "abc"},
        {"\x1b=x\x1b>y", "xy"},
        {"\x1b" "7s\x1b" "8", "s"},
        {"\x1bMup\x1b#8\x1b%G", "up"},
        {"\x1b\\", ""},
        // A sequence cut short by the end of the text, or by its line's end.
        {"abc\x1b", "abc"},
        {"abc\x1b[", "abc"},
        {"abc\x1b[31;4", "abc"},
        {"abc\x1b]0;unfinished title", "abc"},
        {"abc\x1b]0;t\x1b", "abc"},
        {"abc\x1bP1$r", "abc"},
        {"abc\x1b(", "abc"},
        {"a\x1b[3\nb\n", "a\nb\n"},
        {"\x1b]0;t\nx\x1b\n\x1b(\n", "\nx\n\n"},
        {"\x1b\n\x1b[m\n", "\n\n"},
        // Invalid sequences: the byte that cannot go on stays.
        {"\x1b[3\x01m", "\x01m"},
        {"\x1b[3\x7fm", "\x7fm"},
        {"\x1b[\xc3\xa9m", "\xc3\xa9m"},
        {"\x1b\x01x", "\x01x"},
        {"\x1b\xc3\xa9", "\xc3\xa9"},
        {"\x1b\x1b[31mx", "x"},
        {"\x1b[31\x1b[32mx", "x"},
        {"\x1b]0;t\x1b[31mx", "x"},
        {"\x1b(\x01", "\x01"},
        // Other control bytes and C1 bytes (UTF-8's continuation bytes)
        // are text.
        {"a\bb\tc\x07\x0b\x0c\x7f", "a\bb\tc\x07\x0b\x0c\x7f"},
        {"\x9b" "31m\xc3\x9c", "\x9b" "31m\xc3\x9c"},
        {std::string("a\0\x1b[m\0b", 7), std::string("a\0\0b", 4)},
    };
    for (const StripCase &c : cases) {
        EXPECT_EQ(Show(c.left), Show(Stripped(c.text))) << "text '" << Show(c.text) << "'";
        EXPECT_EQ(Show(c.left), Show(Stripped(c.left))) << "stripped twice: '" << Show(c.text) << "'";
    }
}

// Text without ESC is left where it is, byte for byte.
TEST(TerminalCodesTest, TextWithoutEscIsUntouched)
{
    std::string text;
    for (int c = 0; c < 256; c++)
        if (c != 0x1b)
            text += static_cast<char>(c);
    const std::string before = text;
    EXPECT_EQ(text.size(), StripTerminalCodes(&text[0], text.size()));
    EXPECT_TRUE(text == before);
}

} // namespace
