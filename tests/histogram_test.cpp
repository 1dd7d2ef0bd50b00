// The round-trip times' histogram: every time in its bucket, and a time's
// text cut to its digits.
#include "histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

TEST(HistogramTest, BucketsHoldTheirTimes)
{
    // Every bucket's floor falls in it, and the next bucket's is above:
    // a time is never put below its bucket or beyond it.
    for (size_t b = 0; b + 1 < kRttBuckets; b++) {
        ASSERT_EQ(b, RttBucket(BucketFloor(b)));
        ASSERT_EQ(b, RttBucket(BucketFloor(b + 1) - 1));
        ASSERT_LE(BucketFloor(b + 1) - BucketFloor(b), std::max<int64_t>(1, BucketFloor(b) / 100));
    }
    // The times as ping writes them are their buckets' floors.
    for (int64_t us : {45, 999, 1000, 1230, 14200, 123000, 1230000})
        EXPECT_EQ(us, BucketFloor(RttBucket(us))) << us;
    EXPECT_EQ(kRttBuckets - 1, RttBucket(int64_t(1) << 40));
    EXPECT_EQ(0u, RttBucket(-5));
}

TEST(HistogramTest, MillisecondsAreCutToTheirDigits)
{
    const std::pair<int64_t, const char *> cases[] = {
        {45, "0.045"}, {120, "0.120"}, {0, "0.000"}, {1234, "1.23"}, {14299, "14.2"},
        {99999, "99.9"}, {142999, "142"}, {1234567, "1234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, MillisecondsText(c.first)) << c.first;
}

} // namespace
