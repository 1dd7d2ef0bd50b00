// The record layouts and the stamp they carry.
#include "records.h"

#include <gtest/gtest.h>

#include "filename.h"
#include "jsontext.h"
#include "generated_lines.h"
#include "scratch_file.h"
#include "show.h"
#include "stamp.h"

#include <algorithm>
#include <climits>
#include <vector>
#include <string>

namespace {

// The piecewise JSON record, its head made for it.
void JsonRecord(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view line)
{
    JsonHead head;
    MakeJsonHead(head, stamp, fields);
    WriteJsonLine(out, head, line);
}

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

// /N: the file name the pattern gives for the stamp's second is of the
// stamp's time (UTC here, so the names hold wherever the test runs).
TEST(RecordsTest, FileNameFollowsTheStamp)
{
    Stamp stamp;
    stamp.layout.utc = true;
    const std::string pattern = "%Y/%m/%d-%H.csv";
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
        EXPECT_EQ(r.name, FileNameAt(pattern, stamp.second, stamp.layout.utc));
    }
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
    WriteFieldRecord(out, stamp, fields, false, "compile a.c");
    WriteFieldRecord(out, stamp, fields, false, "say \"hi\"");
    WriteFieldRecord(out, stamp, fields, true, "say \"hi\"");
    WriteFieldRecord(out, stamp, fields, true, "no quote");
    WriteFieldContinuation(out, fields, false, "next");
    WriteFieldContinuation(out, fields, true, "a \"b\"");
    fields.delta = false;
    MakeFields(fields, 12345000000, 0);
    WriteFieldContinuation(out, fields, true, "c");
    Flush(out);
    const std::string t = stamp.text;
    EXPECT_EQ(Show("\"" + t + "\",\"12.345\",\"2.105\",\"compile a.c\"\r\n"
                   "\"" + t + "\",\"12.345\",\"2.105\",\"say \"hi\"\"\r\n"
                   "\"" + t + "\",\"12.345\",\"2.105\",\"say \"\"hi\"\"\"\r\n"
                   "\"" + t + "\",\"12.345\",\"2.105\",\"no quote\"\r\n"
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
            JsonRecord(out, stamp, fields, line);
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
                PutRecord(b, stamp.prefix, stamp.prefixLen,
                          PaddedLine{std::string_view(padded.data() + at, lf - at)});
            Flush(a);
            Flush(b);
            ASSERT_EQ(one.Contents(), all.Contents());
        }
    }
}

// The same for the records with fields and the JSON ones, with short
// fields and the longest (an ISO stamp with nine digits, fields of
// centuries), and lines that need an escape.
TEST(RecordsTest, ExtendedRecordsInPlaceMatchPiecewise)
{
    std::vector<std::string> lines;
    for (size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 700, 3000, 5000})
        for (const char *odd : {"", "\"", "\xc3\xa9", "\x01"})
            lines.push_back(std::string(len, static_cast<char>('a' + len % 26)) + odd);
    std::string padded;
    std::vector<size_t> starts;
    for (const std::string &line : lines) {
        starts.push_back(padded.size());
        padded += line + "\n";
    }
    padded += std::string(64, '\n');
    for (int shape = 0; shape < 2; shape++) {
        Stamp stamp;
        stamp.layout.iso = shape == 1;
        stamp.layout.fraction = shape == 1 ? 9 : 0;
        UpdateStamp(stamp, platform::WallClock{1709629623, 123456789});
        Fields fields;
        fields.elapsed = fields.delta = true;
        fields.digits = shape == 1 ? 9 : 3;
        MakeFields(fields, shape == 1 ? INT64_MAX : 250000000, shape == 1 ? INT64_MAX / 3 : 1000000);
        for (size_t block : {size_t(256), size_t(1000), size_t(4096), size_t(256 * 1024)}) {
            SCOPED_TRACE("shape " + std::to_string(shape) + " block " + std::to_string(block));
            ScratchFile one("records_ext_one"), all("records_ext_all");
            OutStream a = OpenStream(one.handle, block), b = OpenStream(all.handle, block);
            for (size_t i = 0; i < lines.size(); i++) {
                const PaddedLine line{std::string_view(padded.data() + starts[i], lines[i].size())};
                if (lines[i].find_first_of("\"\x01\xc3") == std::string::npos) {
                    PutFieldRecord(a, stamp, fields, lines[i]);
                    PutFieldRecord(b, stamp, fields, line);
                }
                JsonRecord(a, stamp, fields, lines[i]);
                PutJsonRecordInPlace(b, stamp, fields, line);
            }
            Flush(a);
            Flush(b);
            ASSERT_EQ(one.Contents(), all.Contents());
        }
    }
}

} // namespace
