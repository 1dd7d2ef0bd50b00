#include "histogram.h"

#include <algorithm>

#include "stamp.h"

namespace {

// The least time of the bucket that holds the rank-th time, 1-based; the
// least or most time seen where it is their bucket, which holds it.
int64_t TimeAtRank(const std::vector<uint64_t> &buckets, int64_t least, int64_t most, uint64_t rank)
{
    uint64_t seen = 0;
    for (size_t b = 0; b < buckets.size(); b++) {
        seen += buckets[b];
        if (seen < rank)
            continue;
        if (b == RttBucket(most))
            return most;
        return std::max(BucketFloor(b), least);
    }
    return most;
}

} // namespace

size_t RttBucket(int64_t microseconds)
{
    const int64_t v = std::max<int64_t>(0, microseconds);
    if (v < int64_t(kExactMicroseconds))
        return static_cast<size_t>(v);
    // The step of v's decade: v / step is its first three digits.
    int64_t step = 10;
    size_t decade = 0;
    while (v / step >= 1000 && decade + 1 < kDecades) {
        step *= 10;
        decade++;
    }
    if (v / step >= 1000)
        return kRttBuckets - 1;
    return kExactMicroseconds + decade * kBucketsPerDecade + static_cast<size_t>(v / step - 100);
}

int64_t BucketFloor(size_t bucket)
{
    if (bucket < kExactMicroseconds)
        return static_cast<int64_t>(bucket);
    int64_t step = 10;
    for (size_t d = (bucket - kExactMicroseconds) / kBucketsPerDecade; d > 0; d--)
        step *= 10;
    return (100 + static_cast<int64_t>((bucket - kExactMicroseconds) % kBucketsPerDecade)) * step;
}

int64_t Percentile(const std::vector<uint64_t> &buckets, uint64_t n, int64_t least, int64_t most, int p)
{
    return TimeAtRank(buckets, least, most, std::max<uint64_t>(1, (n * static_cast<uint64_t>(p) + 99) / 100));
}

std::string MillisecondsText(int64_t microseconds)
{
    const int64_t whole = microseconds / 1000;
    const int decimals = whole < 1 ? 3 : whole < 10 ? 2 : whole < 100 ? 1 : 0;
    std::string text = std::to_string(whole);
    if (decimals == 0)
        return text;
    std::string digits;
    AppendDigits(digits, static_cast<int>(microseconds % 1000), 3);
    return text + "." + digits.substr(0, static_cast<size_t>(decimals));
}
