// The elapsed and delta fields: their text, and the two forms the record
// layouts take them in.
#include "fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Seconds(int64_t nanoseconds, int digits)
{
    char text[kSecondsRoom + 8];
    memset(text, '#', sizeof text);
    size_t n = PutSeconds(nanoseconds, digits, text);
    EXPECT_LE(n, kSecondsRoom);
    EXPECT_EQ('#', text[n]) << "a byte written past the text";
    return std::string(text, n);
}

struct SecondsCase {
    int64_t nanoseconds;
    int digits;
    const char *text;
};

// Truncated, never rounded up; no wrap at a day, no unit; the digit count
// whatever the value.
TEST(FieldsTest, SecondsText)
{
    const int64_t kDay = 86400000000000;
    const SecondsCase cases[] = {
        {0, 3, "0.000"},
        {0, 9, "0.000000000"},
        {1, 9, "0.000000001"},
        {999999, 3, "0.000"},
        {999999999, 3, "0.999"},
        {999999999, 1, "0.9"},
        {1999999999, 6, "1.999999"},
        {2105000000, 3, "2.105"},
        {12345678901, 3, "12.345"},
        {kDay - 1, 3, "86399.999"},
        {kDay, 3, "86400.000"},
        {kDay + 7200000000000, 3, "93600.000"},
        {93784250000000, 3, "93784.250"},
        {INT64_MAX, 9, "9223372036.854775807"},
    };
    for (const SecondsCase &c : cases)
        EXPECT_EQ(c.text, Seconds(c.nanoseconds, c.digits)) << c.nanoseconds << " to " << c.digits;
}

std::string Csv(const Fields &f)
{
    return std::string(f.csv, f.csvLen);
}

std::string Json(const Fields &f)
{
    return std::string(f.json, f.jsonLen);
}

TEST(FieldsTest, BothFormsInOrder)
{
    struct Case {
        bool elapsed, delta;
        size_t count;
        const char *csv, *json;
    };
    const Case cases[] = {
        {false, false, 0, "", ",\"line\":\""},
        {true, false, 1, "12.345\",\"", ",\"elapsed\":12.345,\"line\":\""},
        {false, true, 1, "2.105\",\"", ",\"delta\":2.105,\"line\":\""},
        {true, true, 2, "12.345\",\"2.105\",\"", ",\"elapsed\":12.345,\"delta\":2.105,\"line\":\""},
    };
    for (const Case &c : cases) {
        Fields f;
        f.elapsed = c.elapsed;
        f.delta = c.delta;
        MakeFields(f, 12345678901, 2105999999);
        EXPECT_EQ(c.count, f.count);
        EXPECT_EQ(c.csv, Csv(f));
        EXPECT_EQ(c.json, Json(f));
    }
}

TEST(FieldsTest, FollowTheValues)
{
    Fields f;
    f.elapsed = f.delta = true;
    f.digits = 6;
    UpdateFields(f, 1500000000, 1500000000);
    EXPECT_EQ("1.500000\",\"1.500000\",\"", Csv(f));
    // The next line of the same read: the same elapsed time, no delta.
    UpdateFields(f, 1500000000, 0);
    EXPECT_EQ("1.500000\",\"0.000000\",\"", Csv(f));
    EXPECT_EQ(",\"elapsed\":1.500000,\"delta\":0.000000,\"line\":\"", Json(f));
    UpdateFields(f, 3000000001, 1500000001);
    EXPECT_EQ("3.000000\",\"1.500000\",\"", Csv(f));
    // The longest texts fit the room, in either form.
    f.digits = 9;
    UpdateFields(f, INT64_MAX, INT64_MAX);
    EXPECT_EQ("9223372036.854775807\",\"9223372036.854775807\",\"", Csv(f));
    EXPECT_LE(f.jsonLen, kFieldsRoom);
}

// A monotonic reading that went back (a faked clock) gives a time below 0:
// it is written 0, a number in either form, never a sign or garbage.
TEST(FieldsTest, BelowZeroIsZero)
{
    const int64_t values[] = {-1, -999999999, -1000000000, -2105000000, INT64_MIN + 1, INT64_MIN};
    for (int64_t v : values) {
        Fields f;
        f.elapsed = f.delta = true;
        MakeFields(f, v, 2105999999);
        EXPECT_EQ("0.000\",\"2.105\",\"", Csv(f)) << v;
        MakeFields(f, 2105999999, v);
        EXPECT_EQ(",\"elapsed\":2.105,\"delta\":0.000,\"line\":\"", Json(f)) << v;
    }
}

// /O: the stream after the numbers, a word; a change of stream remakes the
// texts with the values as they were.
TEST(FieldsTest, TheStreamAfterTheNumbers)
{
    Fields f;
    f.delta = f.stream = true;
    MakeFields(f, 0, 2105999999);
    EXPECT_EQ(2u, f.count);
    EXPECT_EQ("2.105\",\"out\",\"", Csv(f));
    EXPECT_EQ(",\"delta\":2.105,\"stream\":\"out\",\"line\":\"", Json(f));
    UpdateStream(f, kStreamErr);
    EXPECT_EQ("2.105\",\"err\",\"", Csv(f));
    UpdateFields(f, 0, 0);
    EXPECT_EQ(",\"delta\":0.000,\"stream\":\"err\",\"line\":\"", Json(f));
    UpdateStream(f, kStreamEnd);
    EXPECT_EQ("0.000\",\"end\",\"", Csv(f));
    // The longest texts, with the stream, fit the room and the 64 bytes the
    // records copy of them.
    f.elapsed = true;
    f.digits = 9;
    UpdateFields(f, INT64_MAX, INT64_MAX);
    EXPECT_LE(f.csvLen, 64u);
    EXPECT_LE(f.jsonLen, kFieldsRoom);
}

} // namespace
