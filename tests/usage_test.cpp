// The help text: its line ends, its width, and a line for every switch.
#include "usage.h"

#include <gtest/gtest.h>

#include "show.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitLines(const std::string &text, const std::string &end)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t e; (e = text.find(end, at)) != std::string::npos; at = e + end.size())
        lines.push_back(text.substr(at, e - at));
    EXPECT_EQ(at, text.size()) << "text after the last line end";
    return lines;
}

TEST(UsageTest, HelpLineEnds)
{
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(Show(end));
        const std::string text = HelpText(end);
        const std::vector<std::string> lines = SplitLines(text, end);
        ASSERT_GT(lines.size(), 10u);
        for (const std::string &line : lines) {
            EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << Show(line);
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

// Every switch has a line of its own that starts with it.
TEST(UsageTest, HelpNamesEverySwitch)
{
    const std::vector<std::string> lines = SplitLines(HelpText("\n"), "\n");
    for (const char *sw : {"/E ", "/F ", "/Xn ", "/Tn ", "/P ", "/R ", "/I ", "/U ", "/Sn ", "/Q ", "/A ", "/N ", "/L ", "/D ", "/J ",
                           "/C ", "/O ", "/Wn ", "/M ", "/H ", "--output=FILE ", "--help, /?, -? ", "--version ", "-- ",
                           "--max-size=N ", "--keep=N ", "--link=NAME ", "--on-close=COMMAND "}) {
        int found = 0;
        for (const std::string &line : lines)
            if (line.compare(0, 2 + std::string(sw).size(), "  " + std::string(sw)) == 0)
                found++;
        EXPECT_EQ(1, found) << sw;
    }
}

// The switches for what a program draws on a terminal, with their long
// options.
TEST(UsageTest, HelpNamesTheTerminalSwitches)
{
    const std::string text = HelpText("\n");
    EXPECT_NE(std::string::npos, text.find("\n  /K      --split-cr     ")) << text;
    EXPECT_NE(std::string::npos, text.find("\n  /B      --strip-ansi   ")) << text;
}

// The one way to name an absolute path with /C, and what /T counts.
TEST(UsageTest, HelpShowsOutputAndBytes)
{
    const std::string text = HelpText("\n");
    EXPECT_NE(std::string::npos, text.find("chronoscriber --output=/var/log/build.csv /C make\n")) << text;
    EXPECT_NE(std::string::npos, text.find("--cut=n        cut the first n bytes")) << text;
}

} // namespace
