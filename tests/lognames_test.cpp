// A log's numbered names, and which names of a folder are its own.
#include "lognames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show.h"

namespace {

struct NumberCase {
    std::string name;
    int n;
    std::string numbered;
};

const NumberCase kNumbered[] = {
    {"2026-12-18.csv", 1, "2026-12-18.1.csv"},
    {"2026-12-18.csv", 2, "2026-12-18.2.csv"},
    {"log.csv", 10, "log.10.csv"},
    {"log.csv", 0, "log.csv"},
    // Only the last extension, and only the last part of the path.
    {"log.tar.gz", 3, "log.tar.3.gz"},
    {"log", 1, "log.1"},
    {"logs.d/log", 1, "logs.d/log.1"},
    {"logs.d\\log", 1, "logs.d\\log.1"},
    {"logs/.hidden", 1, "logs/.hidden.1"},
    {".log", 2, ".log.2"},
    {"a b/x y.csv", 4, "a b/x y.4.csv"},
};

TEST(LogNamesTest, NumbersBeforeTheLastExtension)
{
    for (const NumberCase &c : kNumbered)
        EXPECT_EQ(Show(c.numbered), Show(NumberedName(c.name, c.n))) << Show(c.name) << " " << c.n;
}

TEST(LogNamesTest, ReadsBackTheNumberItPut)
{
    for (const NumberCase &c : kNumbered) {
        std::optional<int> n = NameNumber(c.name, c.numbered);
        ASSERT_TRUE(n.has_value()) << Show(c.numbered);
        EXPECT_EQ(c.n, *n) << Show(c.numbered);
    }
}

TEST(LogNamesTest, KnowsNoNameItCouldNotHaveMade)
{
    const char *const foreign[] = {
        "log.01.csv", "log.0.csv", "log..csv", "log.1x.csv", "log.-1.csv", "log.csv.1",
        "log.1.csv.bak", "xlog.1.csv", "log.1.txt", "log.1234567890.csv", "log.csv~", "",
    };
    for (const char *name : foreign)
        EXPECT_FALSE(NameNumber("log.csv", name).has_value()) << Show(name);
    EXPECT_FALSE(NameNumber("log", "log.1.csv").has_value());
    EXPECT_FALSE(NameNumber("log", "log.x").has_value());
}

TEST(LogNamesTest, FindsTheHighestNumber)
{
    EXPECT_EQ(-1, HighestNumber("log.csv", {}));
    EXPECT_EQ(-1, HighestNumber("log.csv", {"other.csv", "log.01.csv", "log.csv.gz"}));
    EXPECT_EQ(0, HighestNumber("log.csv", {"log.csv", "log.csv.gz"}));
    EXPECT_EQ(12, HighestNumber("log.csv", {"log.2.csv", "log.12.csv", "log.csv", "log.3.csv"}));
    // A gap, where the oldest were deleted.
    EXPECT_EQ(9, HighestNumber("log.csv", {"log.9.csv", "log.8.csv"}));
}

TEST(LogNamesTest, SplitsAPathAtItsLastSeparator)
{
    EXPECT_EQ("logs/2026/", FolderOf("logs/2026/18.csv", "/"));
    EXPECT_EQ("18.csv", LeafOf("logs/2026/18.csv", "/"));
    EXPECT_EQ("", FolderOf("18.csv", "/"));
    EXPECT_EQ("18.csv", LeafOf("18.csv", "/"));
    EXPECT_EQ("C:\\logs/", FolderOf("C:\\logs/a.csv", "/\\"));
    EXPECT_EQ("a\\b.csv", LeafOf("x/a\\b.csv", "/"));
}

} // namespace
