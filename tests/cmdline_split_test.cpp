// Splitting a command line handed over as one string, as Windows does.
#include "cmdline_split.h"

#include <gtest/gtest.h>

#include "CmdLin.h"

namespace {

struct SplitCase {
    const char *line;
    ArgList args;
};

// std::string, not a C string: some lines hold a NUL.
ArgList Split(const std::string &line)
{
    return SplitCommandLine(line);
}

TEST(SplitCommandLine, Table)
{
    const SplitCase cases[] = {
        {"", {}},
        {" \t \x01\x1f ", {}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a\x01" "b\x1f" "c  ", {"prog", "a", "b", "c"}},
        // Bytes above 32, high ones included, belong to the argument.
        {"\x7f\x80\xff x", {"\x7f\x80\xff", "x"}},
        // Byte by byte: a blank or a quote after a high byte is what it is.
        {"a\x81 b c", {"a\x81", "b", "c"}},
        {"\"\x81\"x\" y", {"\x81x y"}},
        {"a \x81", {"a", "\x81"}},
        // Quotes open a stretch that blanks do not end; the quotes go.
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"/X 3\"", {"/X 3"}},
        {"\"/X 3 \"", {"/X 3 "}},
        {"/X\" 3\"", {"/X 3"}},
        {"\"a\t\x01z\"", {"a\t\x01z"}},
        // An open stretch runs to the end of the line.
        {"a \"b c", {"a", "b c"}},
        // Pairs of quotes before an argument are skipped and give none.
        {"\"\"", {}},
        {"a \"\" b", {"a", "b"}},
        {"\"\"\"\" \"\"a", {"a"}},
        {"\"\"\"a b\"", {"a b"}},
        // Inside an argument a pair is an empty stretch.
        {"a\"\"b", {"ab"}},
        // A lone quote at the end makes no empty argument.
        {"a \"", {"a"}},
        // No escapes: the backslash is an ordinary byte, and a quote is
        // never part of an argument.
        {"a\\\"b c\\\"d", {"a\\b c\\d"}},
        {"C:\\dir\\ \"C:\\my dir\\\\\"", {"C:\\dir\\", "C:\\my dir\\\\"}},
        // The program's name is the first argument by the same rule,
        // quoted or ended by a blank.
        {"\"C:\\Program Files\\cs.exe\" /E log.csv", {"C:\\Program Files\\cs.exe", "/E", "log.csv"}},
        {"cs.exe /E", {"cs.exe", "/E"}},
        // A name glued to what follows its closing quote stays one argument.
        {"\"cs.exe\"/E x", {"cs.exe/E", "x"}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(Split(c.line), c.args) << "line: " << c.line;
}

TEST(SplitCommandLine, EndsAtNul)
{
    EXPECT_EQ(Split(std::string("a b\0c d", 7)), (ArgList{"a", "b"}));
    EXPECT_EQ(Split(std::string("\"a\0b\"", 5)), (ArgList{"a"}));
}

// The splitting feeds the same queries as a ready list: the values and
// parameters come out as they would from an argv.
TEST(SplitCommandLine, FeedsTheQueries)
{
    ArgList args = SplitCommandLine("\"my log.csv\" \"/X 3\" -t$10 \"\" /f");
    EXPECT_EQ(PlainParamCount(args), 1);
    EXPECT_EQ(PlainParam(args, 1), "my log.csv");
    EXPECT_EQ(SwitchValue(args, 'x'), 3);
    EXPECT_EQ(SwitchValue(args, 'T'), 16);
    EXPECT_TRUE(SwitchPresent(args, 'F'));
}

// The rest of a line after its first arguments, as written: what a command
// run with /C is handed.
TEST(SplitCommandLine, LineAfterArguments)
{
    const struct {
        std::string line;
        size_t n;
        std::string rest;
    } cases[] = {
        {"prog /C make -j8", 2, "make -j8"},
        {"prog /C \t  cmd /c \"echo a\"\"b\"  ", 2, "cmd /c \"echo a\"\"b\"  "},
        // Counted as the splitting counts them: a quoted switch is one, a
        // pair of quotes between them none.
        {"\"C:\\my prog.exe\" \"\" out.csv \"/C\" a\"b c\" \"d\"", 3, "a\"b c\" \"d\""},
        {"prog a\"b c\"d /C x", 3, "x"},
        {"prog /C", 2, ""},
        {"prog", 5, ""},
        {"prog /C x\0y", 2, "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineAfter(c.line, c.n), c.rest) << "line: " << c.line;
}

TEST(SplitCommandLine, ProgramAsWritten)
{
    const struct {
        std::string line, program;
    } cases[] = {
        {"mkae -j8", "mkae"},
        {"mkae\t-j8", "mkae"},
        {"mkae", "mkae"},
        {"\"C:\\my tools\\mkae.exe\" -j8", "C:\\my tools\\mkae.exe"},
        {"\"un closed", "un closed"},
        // A quote further on is part of the program, as CreateProcessW has it.
        {"a\"b c\" d", "a\"b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgramAsWritten(c.line), c.program) << "line: " << c.line;
}

} // namespace
