// The record layouts and the stamp they carry.
#include "records.h"

#include <gtest/gtest.h>

#include "generated_lines.h"
#include "scratch_file.h"
#include "show.h"
#include "stamp.h"

#include <climits>
#include <vector>
#include <string>

namespace {

std::string Expected(const std::string &stampText, const std::string &line)
{
    return "\"" + stampText + "\",\"" + line + "\"\r\n";
}

TEST(RecordsTest, FullAndContinuationLayouts)
{
    ScratchFile f("records_layouts");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    UpdateStamp(stamp, platform::WallClock{1709629623, 250000000});
    ASSERT_FALSE(stamp.text.empty());
    EXPECT_EQ(stamp.text, StampText(stamp));
    OutStream out = OpenStream(f.handle);
    WriteFullRecord(out, stamp, "a \"quoted\", line");
    WriteFullRecord(out, stamp, "");
    WriteContinuation(out, "next");
    WriteContinuation(out, "");
    Flush(out);
    EXPECT_EQ(Show(Expected(stamp.text, "a \"quoted\", line") + Expected(stamp.text, "") +
                   "      next\"\r\n      \"\r\n"),
              Show(f.Contents()));
}

TEST(RecordsTest, StampFollowsTheClockSecond)
{
    Stamp stamp;
    stamp.layout.separator = ".";
    // The second before 1970 is a second like any other, not a "none yet".
    for (int64_t s : {int64_t(-1), int64_t(0), int64_t(1709629623), int64_t(1709629624)}) {
        SCOPED_TRACE(s);
        UpdateStamp(stamp, platform::WallClock{s, 999999999});
        std::string want;
        FormatStamp(platform::ToLocal(s), stamp.layout, want);
        EXPECT_EQ(want, stamp.text);
        EXPECT_EQ("\"" + want + "\",\"", std::string(stamp.prefix, stamp.prefixLen));
        EXPECT_EQ(want, StampText(stamp));
    }
}

// /Q: every '"' of the line doubled, wherever it stands; with /F the
// continuation gets an empty first field.
TEST(RecordsTest, QuotedLayouts)
{
    ScratchFile f("records_quoted");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    UpdateStamp(stamp, platform::WallClock{1709629623, 0});
    OutStream out = OpenStream(f.handle);
    const char *lines[] = {
        "a \"quoted\", line", "\"", "\"\"\"", "ends in \"\" and \"tail\"",
        "\"only\" the tail", "no quote at all", "",
    };
    std::string want;
    for (const char *l : lines) {
        WriteQuotedRecord(out, stamp, l);
        WriteQuotedContinuation(out, l);
    }
    Flush(out);
    const char *doubled[] = {
        "a \"\"quoted\"\", line", "\"\"", "\"\"\"\"\"\"", "ends in \"\"\"\" and \"\"tail\"\"",
        "\"\"only\"\" the tail", "no quote at all", "",
    };
    for (const char *d : doubled)
        want += Expected(stamp.text, d) + "\"\",\"" + d + "\"\r\n";
    EXPECT_EQ(Show(want), Show(f.Contents()));
}

// Quotes at every place of lines short and long, against the doubling
// done the plain way.
TEST(RecordsTest, QuotedMatchesPlainDoubling)
{
    ScratchFile f("records_quoted_lines");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    UpdateStamp(stamp, platform::WallClock{1709629623, 0});
    OutStream out = OpenStream(f.handle);
    std::string want;
    const std::vector<std::string> lines = Lines({"\"", "a", "bcdefgh", " ", "\"\"", "0123456789abcdef"}, 3000, 12);
    for (const std::string &line : lines) {
        WriteQuotedRecord(out, stamp, line);
        std::string doubled;
        for (char c : line)
            doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
        want += Expected(stamp.text, doubled);
    }
    Flush(out);
    EXPECT_EQ(want, f.Contents());
}

struct FractionCase {
    int fraction;
    platform::WallClock now;
    std::string text;
};

// /S: the fraction changes with every reading, the rest once a second;
// digits are cut, never rounded up into the next second. UTC needs no
// zone, so these texts hold wherever the test runs.
TEST(RecordsTest, FractionFollowsEveryReading)
{
    const FractionCase cases[] = {
        {3, {1792891800, 0}, "2026-10-25T01:30:00.000Z"},
        {3, {1792891800, 216999999}, "2026-10-25T01:30:00.216Z"},
        {3, {1792891800, 999999999}, "2026-10-25T01:30:00.999Z"},
        {3, {1792891801, 1000000}, "2026-10-25T01:30:01.001Z"},
        {6, {1792891801, 999999600}, "2026-10-25T01:30:01.999999Z"},
        {6, {1792891802, 999999}, "2026-10-25T01:30:02.000999Z"},
        {9, {1798070400, 999999999}, "2026-12-24T00:00:00.999999999Z"},
        {1, {1798070400, 999999999}, "2026-12-24T00:00:00.9Z"},
    };
    Stamp stamp;
    stamp.layout.iso = true;
    stamp.layout.utc = true;
    for (const FractionCase &c : cases) {
        SCOPED_TRACE(c.text);
        if (c.fraction != stamp.layout.fraction) {
            stamp.layout.fraction = c.fraction;
            stamp.second = INT64_MIN;   // a new layout, as at start-up
        }
        UpdateStamp(stamp, c.now);
        EXPECT_EQ(c.text, StampText(stamp));
        EXPECT_EQ("\"" + c.text + "\",\"", std::string(stamp.prefix, stamp.prefixLen));
    }
}

// UTC without /I: today's layout, date alone in the first second of the
// UTC day.
TEST(RecordsTest, UtcKeepsTodaysLayout)
{
    Stamp stamp;
    stamp.layout.utc = true;
    stamp.layout.separator = ".";
    UpdateStamp(stamp, platform::WallClock{1798070400, 500000000});
    EXPECT_EQ("2026-12-24", StampText(stamp));
    UpdateStamp(stamp, platform::WallClock{1798070401, 0});
    EXPECT_EQ("2026-12-24 00.00.01", StampText(stamp));
}

// /N: the file name is made with the stamp, from the same time (UTC here,
// so the names hold wherever the test runs).
TEST(RecordsTest, FileNameFollowsTheStamp)
{
    Stamp stamp;
    stamp.layout.utc = true;
    stamp.namePattern = "%Y/%m/%d-%H.csv";
    const struct {
        platform::WallClock now;
        const char *stamp;
        const char *name;
    } readings[] = {
        {{1798070399, 0}, "2026-12-23 23:59:59", "2026/12/23-23.csv"},
        {{1798070399, 999999999}, "2026-12-23 23:59:59", "2026/12/23-23.csv"},
        {{1798070400, 0}, "2026-12-24", "2026/12/24-00.csv"},
        {{1798074000, 1}, "2026-12-24 01:00:00", "2026/12/24-01.csv"},
        // The clock set back is a second like any other.
        {{1798070399, 0}, "2026-12-23 23:59:59", "2026/12/23-23.csv"},
    };
    for (const auto &r : readings) {
        SCOPED_TRACE(r.name);
        UpdateStamp(stamp, r.now);
        EXPECT_EQ(r.stamp, StampText(stamp));
        EXPECT_EQ(r.name, stamp.fileName);
    }
    // Without a pattern there is no name to make.
    Stamp plain;
    UpdateStamp(plain, platform::WallClock{1798070400, 0});
    EXPECT_EQ("", plain.fileName);
}

} // namespace

namespace {

// A record built in place gives the bytes the piecewise writer gives: lines of every length around the fixed-size moves (64 and
// 128 bytes), empty ones, long ones, and blocks small enough that records
// meet the block's end and the long-record path at every offset.
TEST(RecordsTest, PlainRecordsInOnePassMatchOneAtATime)
{
    std::string lines;
    for (size_t len : {0, 1, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 700, 3000})
        for (int k = 0; k < 3; k++)
            lines += std::string(len, static_cast<char>('a' + (len + k) % 26)) + "\n";
    for (int i = 0; i < 300; i++)
        lines += std::string(static_cast<size_t>(i * 7 % 150), 'x') + "\n";
    // The read buffer's slack, with LFs the pass must not see.
    const std::string padded = lines + std::string(64, '\n');
    for (const char *stampAt : {"basic", "iso"}) {
        Stamp stamp;
        stamp.layout.iso = std::string(stampAt) == "iso";
        UpdateStamp(stamp, platform::WallClock{1709629623, 0});
        for (size_t block : {size_t(256), size_t(1000), size_t(4096), size_t(256 * 1024)}) {
            SCOPED_TRACE(std::string(stampAt) + " block " + std::to_string(block));
            ScratchFile one("records_plain_one"), all("records_plain_all");
            OutStream a = OpenStream(one.handle, block), b = OpenStream(all.handle, block);
            for (size_t at = 0, lf; (lf = lines.find('\n', at)) != std::string::npos; at = lf + 1)
                WriteFullRecord(a, stamp, std::string_view(lines).substr(at, lf - at));
            for (size_t at = 0, lf; (lf = lines.find('\n', at)) != std::string::npos; at = lf + 1)
                PutRecordInPlace(b, stamp.prefix, stamp.prefixLen,
                                 std::string_view(padded.data() + at, lf - at));
            Flush(a);
            Flush(b);
            ASSERT_EQ(one.Contents(), all.Contents());
        }
    }
}

} // namespace
