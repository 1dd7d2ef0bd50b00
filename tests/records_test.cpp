// The record layouts and the stamp they carry.
#include "records.h"

#include <gtest/gtest.h>

#include "scratch_file.h"
#include "show.h"
#include "stamp.h"

#include <climits>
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
    stamp.separator = ":";
    UpdateStamp(stamp, platform::WallClock{1709629623, 250000000});
    ASSERT_FALSE(stamp.text.empty());
    OutStream out = OpenStream(f.handle);
    WriteFullRecord(out, stamp, "a \"quoted\", line", "");
    WriteFullRecord(out, stamp, "head", " and tail");
    WriteContinuation(out, "next", "");
    WriteContinuation(out, "", "");
    Flush(out);
    EXPECT_EQ(Show(Expected(stamp.text, "a \"quoted\", line") + Expected(stamp.text, "head and tail") +
                   "      next\"\r\n      \"\r\n"),
              Show(f.Contents()));
}

TEST(RecordsTest, StampFollowsTheClockSecond)
{
    Stamp stamp;
    stamp.separator = ".";
    // The second before 1970 is a second like any other, not a "none yet".
    for (int64_t s : {int64_t(-1), int64_t(0), int64_t(1709629623), int64_t(1709629624)}) {
        SCOPED_TRACE(s);
        UpdateStamp(stamp, platform::WallClock{s, 999999999});
        std::string want;
        FormatStamp(platform::ToLocal(s), ".", want);
        EXPECT_EQ(want, stamp.text);
        EXPECT_EQ("\"" + want + "\",\"", std::string(stamp.prefix, stamp.prefixLen));
    }
}

} // namespace
