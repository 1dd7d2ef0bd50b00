// The record layouts and the stamp they carry.
#include "records.h"

#include <gtest/gtest.h>

#include "jsontext.h"
#include "generated_lines.h"
#include "scratch_file.h"
#include "show.h"
#include "stamp.h"

#include <algorithm>
#include <climits>
#include <utility>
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
    stamp.layout.separator = ".";
    // The second before 1970 is a second like any other, not a "none yet".
    for (int64_t s : {int64_t(-1), int64_t(0), int64_t(1709629623), int64_t(1709629624)}) {
        SCOPED_TRACE(s);
        UpdateStamp(stamp, platform::WallClock{s, 999999999});
        std::string want;
        FormatStamp(platform::ToLocal(s), 0, stamp.layout, want);
        EXPECT_EQ(want, stamp.text);
        EXPECT_EQ("\"" + want + "\",\"", std::string(stamp.prefix, stamp.prefixLen));
        EXPECT_EQ(want, StampText(stamp));
    }
}

// /Q: every '"' of the line doubled, in line and tail alike, wherever it
// stands; with /F the continuation gets an empty first field.
TEST(RecordsTest, QuotedLayouts)
{
    ScratchFile f("records_quoted");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    UpdateStamp(stamp, platform::WallClock{1709629623, 0});
    OutStream out = OpenStream(f.handle);
    const std::pair<std::string, std::string> lines[] = {
        {"a \"quoted\", line", ""},
        {"\"", ""},
        {"\"\"\"", ""},
        {"ends in \"", "\" and \"tail\""},
        {"", "\"only\" the tail"},
        {"no quote", " at all"},
        {"", ""},
    };
    std::string want;
    for (const auto &l : lines) {
        WriteQuotedRecord(out, stamp, l.first, l.second);
        WriteQuotedContinuation(out, l.first, l.second);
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
        WriteQuotedRecord(out, stamp, line, "");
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

// /L and /D between the stamp and the line, in every CSV layout: the
// continuation records keep their shape, the /Q one with an empty field
// for each field.
TEST(RecordsTest, FieldLayouts)
{
    ScratchFile f("records_fields");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    UpdateStamp(stamp, platform::WallClock{1709629623, 0});
    Fields fields;
    fields.elapsed = fields.delta = true;
    MakeFields(fields, 12345000000, 2105999999);
    OutStream out = OpenStream(f.handle);
    WriteFieldRecord(out, stamp, fields, false, "compile a.c", "");
    WriteFieldRecord(out, stamp, fields, false, "head", " \"tail\"");
    WriteFieldRecord(out, stamp, fields, true, "say \"hi\"", "");
    WriteFieldContinuation(out, fields, false, "next", "");
    WriteFieldContinuation(out, fields, true, "a \"b\"", "");
    fields.delta = false;
    MakeFields(fields, 12345000000, 0);
    WriteFieldContinuation(out, fields, true, "c", "");
    Flush(out);
    const std::string t = stamp.text;
    EXPECT_EQ(Show("\"" + t + "\",\"12.345\",\"2.105\",\"compile a.c\"\r\n"
                   "\"" + t + "\",\"12.345\",\"2.105\",\"head \"tail\"\"\r\n"
                   "\"" + t + "\",\"12.345\",\"2.105\",\"say \"\"hi\"\"\"\r\n"
                   "      next\"\r\n"
                   "\"\",\"\",\"\",\"a \"\"b\"\"\"\r\n"
                   "\"\",\"\",\"c\"\r\n"),
              Show(f.Contents()));
}

// /J: members in their order, with and without fields, the stamp as the
// layout writes it; short lines, lines of many pieces, and records written
// while the block fills, all as the escape of the line whole.
TEST(RecordsTest, JsonRecords)
{
    ScratchFile f("records_json");
    ASSERT_NE(-1, f.handle);
    Stamp stamp;
    stamp.layout.iso = stamp.layout.utc = true;
    stamp.layout.fraction = 3;
    UpdateStamp(stamp, platform::WallClock{1709629623, 250999999});
    Fields none, both;
    MakeFields(none, 0, 0);
    both.elapsed = both.delta = true;
    MakeFields(both, 93784250000000, 0);
    // Pieces with a character or an invalid subsequence at every place a
    // piece of the escape may end.
    std::string longLine;
    for (int i = 0; longLine.size() < 20000; i++)
        longLine += i % 3 == 0 ? "\xe2\x82\xac" : i % 3 == 1 ? "ab\"\xf0\x9f" : "\x80\x01x";
    const std::vector<std::string> lines = {"a \"b\"", "x\tY\x1b", "", "caf\xc3\xa9 \xff",
                                            std::string(5000, 'z'), longLine};
    OutStream out = OpenStream(f.handle);
    std::string want;
    auto escaped = [](const std::string &s) {
        std::string e(kJsonGrowth * s.size(), '\0');
        e.resize(EscapeJson(s, &e[0]));
        return e;
    };
    // Enough records to fill the block several times over.
    for (int round = 0; round < 60; round++) {
        for (const std::string &line : lines) {
            const Fields &fields = round % 2 == 0 ? none : both;
            WriteJsonRecord(out, stamp, fields, line);
            want += "{\"time\":\"2024-03-05T09:07:03.250Z\"";
            if (&fields == &both)
                want += ",\"elapsed\":93784.250,\"delta\":0.000";
            want += ",\"line\":\"" + escaped(line) + "\"}\r\n";
        }
    }
    Flush(out);
    const std::string got = f.Contents();
    ASSERT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "first difference at byte "
                             << std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin();
    const std::string first = "{\"time\":\"2024-03-05T09:07:03.250Z\",\"line\":\"a \\\"b\\\"\"}\r\n"
                              "{\"time\":\"2024-03-05T09:07:03.250Z\",\"line\":\"x\\tY\\u001b\"}\r\n";
    EXPECT_EQ(first, got.substr(0, first.size()));
}

} // namespace
