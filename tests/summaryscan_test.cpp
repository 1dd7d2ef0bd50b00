// The summary's byte scans: a read's LFs counted.
#include "summaryscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The lines of a read counted sixteen bytes at a time, and thirty-two
// where the processor has AVX2: every LF, at each place in a lane, past
// the turns after which a lane must be summed (63 of 64 and of 128 bytes),
// and in the tail either leaves.
TEST(SummaryScanTest, TheLinesOfAReadAreItsLFs)
{
    std::string text;
    for (size_t i = 0; i < 20000; i++)
        text += i % 7 == 0 || i % 61 == 3 || (i > 8100 && i < 17000) ? '\n' : 'x';
    for (size_t size : {0, 1, 15, 16, 31, 32, 33, 64, 127, 128, 129, 200, 4031, 4032, 4033, 8064, 8065, 8200,
                        16128, 16129, 16384, 17000, 20000}) {
        const std::string_view lines(text.data(), size);
        const int64_t lfs = std::count(lines.begin(), lines.end(), '\n');
        EXPECT_EQ(lfs, CountLines(lines)) << size;
        if (HasWideScans()) {
            EXPECT_EQ(lfs, CountLinesWide(lines)) << size;
        }
    }
}

} // namespace
