// The whole-read byte search: every position of a match against every
// length, with bytes past the end that must never be taken.
#include "bytescan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScanForByteTest, FirstMatchWithinTheLengthOnly)
{
    // 300 bytes and the 64 of slack a caller's buffer has, the slack full
    // of the byte searched for.
    std::string buf(300, 'a');
    buf.append(64, '\r');
    for (size_t n = 0; n <= 300; n++) {
        EXPECT_EQ(ScanForByte(buf.data(), n, '\r'), n) << "none in " << n;
        EXPECT_EQ(FindByte(buf.data(), n, '\r'), n) << "none in " << n;
        for (size_t at = 0; at < n; at++) {
            buf[at] = '\r';
            if (at + 1 < n)
                buf[n - 1] = '\r';   // a later match must not win
            EXPECT_EQ(ScanForByte(buf.data(), n, '\r'), at) << "at " << at << " of " << n;
            EXPECT_EQ(FindByte(buf.data(), n, '\r'), at) << "at " << at << " of " << n;
            buf[at] = 'a';
            buf[n - 1] = 'a';
        }
    }
}

// Both tests, the one that reads 15 bytes past the text and the one for a
// padded line, with the byte sought in every byte they may read past it.
TEST(ScanForByteTest, HasByteSeesEveryPositionAndNothingPast)
{
    for (size_t n = 0; n <= 300; n++) {
        std::string buf = std::string(n, 'a') + std::string(kPastLine, '"');
        EXPECT_FALSE(HasByte(buf.data(), n, '"')) << "none in " << n;
        const PaddedLine line{std::string_view(buf.data(), n)};
        EXPECT_FALSE(HasByte(line, '"')) << "none in " << n << ", padded";
        for (size_t at = 0; at < n; at++) {
            buf[at] = '"';
            EXPECT_TRUE(HasByte(buf.data(), n, '"')) << "at " << at << " of " << n;
            EXPECT_TRUE(HasByte(line, '"')) << "at " << at << " of " << n << ", padded";
            buf[at] = 'a';
        }
    }
}

TEST(ScanForByteTest, LastMatchWithinTheLengthOnly)
{
    const size_t none = ~size_t(0);
    std::string buf(300, 'a');
    buf.append(64, '\n');
    for (size_t n = 0; n <= 300; n++) {
        EXPECT_EQ(ScanForLastByte(buf.data(), n, '\n'), none) << "none in " << n;
        EXPECT_EQ(FindLastByte(buf.data(), n, '\n'), none) << "none in " << n;
        for (size_t at = 0; at < n; at++) {
            buf[at] = '\n';
            buf[0] = '\n';   // an earlier match must not win
            EXPECT_EQ(ScanForLastByte(buf.data(), n, '\n'), at) << "at " << at << " of " << n;
            EXPECT_EQ(FindLastByte(buf.data(), n, '\n'), at) << "at " << at << " of " << n;
            buf[at] = 'a';
            buf[0] = 'a';
        }
    }
}

TEST(ScanForByteTest, HighBytesAreNotTakenForOthers)
{
    // A signed char compare must not fold 0x8D onto CR or 0x9A onto Ctrl-Z.
    std::string buf(128, '\x8d');
    buf.append(64, '\0');
    buf[100] = '\x9a';
    buf[120] = '\r';
    EXPECT_EQ(ScanForByte(buf.data(), 128, '\r'), 120u);
    EXPECT_EQ(ScanForByte(buf.data(), 128, '\x1a'), 128u);
    EXPECT_EQ(ScanForByte(buf.data(), 128, '\x9a'), 100u);
}

} // namespace
