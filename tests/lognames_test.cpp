// A log's numbered names, and which names of a folder are its own.
#include "lognames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show.h"

namespace {

// One row serves two tests: NumberedName must turn name and n into numbered, and NameNumber must
// read n back from numbered.
struct NumberCase {
    std::string name;
    // A number of 0 leaves the name unchanged, as the "log.csv", 0 row shows.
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
        // Reading back every row checks that NameNumber undoes NumberedName, including 0 for the
        // plain name itself.
        std::optional<int> n = NameNumber(c.name, c.numbered);
        // ASSERT ends the test on a miss, since the next line dereferences the optional.
        ASSERT_TRUE(n.has_value()) << Show(c.numbered);
        EXPECT_EQ(c.n, *n) << Show(c.numbered);
    }
}

TEST(LogNamesTest, KnowsNoNameItCouldNotHaveMade)
{
    // Each entry breaks one rule: a leading zero, an explicit 0, no digits, a non-digit, a sign,
    // the number after the extension, an extra ending, another stem or extension, too many digits,
    // or an empty name.
    const char *const foreign[] = {
        "log.01.csv", "log.0.csv", "log..csv", "log.1x.csv", "log.-1.csv", "log.csv.1",
        "log.1.csv.bak", "xlog.1.csv", "log.1.txt", "log.1234567890.csv", "log.csv~", "",
    };
    for (const char *name : foreign)
        EXPECT_FALSE(NameNumber("log.csv", name).has_value()) << Show(name);
    // A base with no extension takes its number only as the final part, so nothing may follow it.
    EXPECT_FALSE(NameNumber("log", "log.1.csv").has_value());
    EXPECT_FALSE(NameNumber("log", "log.x").has_value());
}

TEST(LogNamesTest, FindsTheHighestNumber)
{
    // -1 means no name of this log is present; 0 means only the plain name is.
    EXPECT_EQ(-1, HighestNumber("log.csv", {}));
    EXPECT_EQ(-1, HighestNumber("log.csv", {"other.csv", "log.01.csv", "log.csv.gz"}));
    EXPECT_EQ(0, HighestNumber("log.csv", {"log.csv", "log.csv.gz"}));
    // Numbers compare as integers: 12 beats 3, though "3" sorts after "12" as text.
    EXPECT_EQ(12, HighestNumber("log.csv", {"log.2.csv", "log.12.csv", "log.csv", "log.3.csv"}));
    // A gap, where the oldest were deleted.
    EXPECT_EQ(9, HighestNumber("log.csv", {"log.9.csv", "log.8.csv"}));
}

TEST(LogNamesTest, SplitsAPathAtItsLastSeparator)
{
    // FolderOf keeps the trailing separator, so FolderOf followed by LeafOf rebuilds the path.
    EXPECT_EQ("logs/2026/", FolderOf("logs/2026/18.csv", "/"));
    EXPECT_EQ("18.csv", LeafOf("logs/2026/18.csv", "/"));
    EXPECT_EQ("", FolderOf("18.csv", "/"));
    EXPECT_EQ("18.csv", LeafOf("18.csv", "/"));
    // The second argument lists the separator characters; here the last '/' wins over the earlier
    // backslash.
    EXPECT_EQ("C:\\logs/", FolderOf("C:\\logs/a.csv", "/\\"));
    EXPECT_EQ("a\\b.csv", LeafOf("x/a\\b.csv", "/"));
}

struct LeafCase {
    std::string part;
    std::string name;
    bool ours;
    // By position, as the rows fill it: year, month, day of year, day of month, hour, minute,
    // number.
    LogAge age;
};

TEST(LogNamesTest, KnowsTheNamesAPatternMakes)
{
    // Fields a pattern lacks stay 0, "%%" matches a single '%', and ".gz" or ".xz" may follow a
    // name while ".bak" or a second ".gz" may not.
    const LeafCase cases[] = {
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.csv", true, {2026, 12, 0, 18, 0, 0, 0}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.3.csv", true, {2026, 12, 0, 18, 0, 0, 3}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.3.csv.gz", true, {2026, 12, 0, 18, 0, 0, 3}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.csv.xz", true, {2026, 12, 0, 18, 0, 0, 0}},
        {"%j-%H%M", "351-2359.12", true, {0, 0, 351, 0, 23, 59, 12}},
        {"%Y.%m", "2026.12", true, {2026, 12, 0, 0, 0, 0, 0}},
        {"%Y.%m", "2026.4.12", true, {2026, 12, 0, 0, 0, 0, 4}},
        {"100%%-%d.csv", "100%-07.csv", true, {0, 0, 0, 7, 0, 0, 0}},
        {"log.csv", "log.2.csv", true, {0, 0, 0, 0, 0, 0, 2}},
        // What no time and no number makes: out of range, too few or too
        // many digits, another text, an ending no compressor gives.
        {"ping-%Y-%m-%d.csv", "ping-2026-13-18.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-32.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-8.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-180.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.csv.bak", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.01.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.0.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.csv.1", false, {}},
        {"ping-%Y-%m-%d.csv", "pong-2026-12-18.csv", false, {}},
        {"ping-%Y-%m-%d.csv", "ping-2026-12-18.txt", false, {}},
        {"ping-%Y-%m-%d.csv", ".gz", false, {}},
        {"%H.csv", "24.csv", false, {}},
        {"%H.csv", "ab.csv", false, {}},
        {"log.csv", "log.csv.gz.gz", false, {}},
        {"log.csv", "log.1", false, {}},
    };
    for (const LeafCase &c : cases) {
        // Zeroed each round so the fields a pattern lacks compare equal to the expected zeros.
        LogAge age{};
        EXPECT_EQ(c.ours, MatchLeaf(c.part, c.name, age)) << Show(c.part) << " " << Show(c.name);
        if (c.ours) {
            EXPECT_EQ(c.age, age) << Show(c.name);
        }
    }
}

TEST(LogNamesTest, FolderPartsHaveNoNumbers)
{
    LogAge age{};
    EXPECT_TRUE(MatchPart("%Y", "2026", age));
    EXPECT_EQ(2026, age[0]);
    // Unlike MatchLeaf, MatchPart takes no number suffix.
    EXPECT_FALSE(MatchPart("%Y", "2026.1", age));
    EXPECT_FALSE(MatchPart("%m", "2026", age));
}

TEST(LogNamesTest, KeepsTheNewestByTheirAges)
{
    // Indices 4 and 5 share one age, standing for a compressed file and its original.
    auto at = [](int day, int n) { return LogAge{2026, 12, 0, day, 0, 0, n}; };
    const std::vector<LogAge> ages = {at(17, 0), at(18, 1), at(16, 0), at(18, 0), at(17, 1),
                                      at(17, 1), at(18, 2)};
    // The three newest ages are 18.2, 18.1 and 18.0 (indices 6, 1, 3); the rest come back in
    // ascending index order.
    EXPECT_EQ((std::vector<size_t>{0, 2, 4, 5}), BeyondNewest(ages, 3));
    // A compressed file and its original are one: both go, or neither.
    EXPECT_EQ((std::vector<size_t>{2}), BeyondNewest(ages, 5));
    // Seven entries hold six distinct ages, so the count is of ages, not entries, and keeping 6
    // removes nothing.
    EXPECT_EQ((std::vector<size_t>{}), BeyondNewest(ages, 6));
    // Only index 6, the highest number on the newest day, survives.
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 4, 5}), BeyondNewest(ages, 1));
    EXPECT_EQ((std::vector<size_t>{}), BeyondNewest({}, 1));
    // The year before the month before the day before the number.
    EXPECT_EQ((std::vector<size_t>{1}),
              BeyondNewest({LogAge{2027, 1, 0, 1, 0, 0, 0}, LogAge{2026, 12, 0, 31, 0, 0, 9}}, 1));
}

} // namespace
