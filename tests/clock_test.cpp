// The cheap clock against the precise one, on the real clock: the second
// a line is stamped with is never before the second it arrived in, nor
// after the one that follows it.
#include "platform.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, CheapSecondLiesBetweenPreciseReadings)
{
    // Long enough to pass two second boundaries, where the cheap clock
    // must give way to the precise one.
    const platform::WallClock start = platform::NowPrecise();
    int boundaries = 0;
    int64_t last = start.seconds;
    for (;;) {
        const platform::WallClock before = platform::NowPrecise();
        const platform::WallClock now = platform::Now();
        const platform::WallClock after = platform::NowPrecise();
        ASSERT_LE(before.seconds, now.seconds) << "a second early at " << before.seconds << "."
                                               << before.nanoseconds;
        ASSERT_LE(now.seconds, after.seconds) << "a second late at " << after.seconds << "."
                                              << after.nanoseconds;
        ASSERT_GE(now.nanoseconds, 0);
        ASSERT_LT(now.nanoseconds, 1000000000);
        if (now.seconds != last) {
            boundaries++;
            last = now.seconds;
        }
        if (boundaries == 2)
            break;
        ASSERT_LT(after.seconds - start.seconds, 4) << "the cheap clock stands still";
    }
}

} // namespace
