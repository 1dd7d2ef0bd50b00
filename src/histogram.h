// The fixed histogram of the round-trip times, in microseconds: its
// buckets, the bucket of a time, the percentiles read back from the
// counts, and a time's text cut to the digits the histogram keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The histogram's buckets: one per microsecond below 1 ms, then 900 to
// each decade, a time's first three digits (100 to 999 of its steps), up
// to 10^10 microseconds (2.8 hours; longer times count in the last): 7,300
// counts. Three significant digits are what ping writes (0.045, 14.2, 123)
// and what the summary shows, so a time ping wrote is its bucket's floor.
const size_t kExactMicroseconds = 1000;
const size_t kBucketsPerDecade = 900;
const size_t kDecades = 7;
const size_t kRttBuckets = kExactMicroseconds + kDecades * kBucketsPerDecade;

// The histogram's bucket of a time, and the least time it holds.
size_t RttBucket(int64_t microseconds);
int64_t BucketFloor(size_t bucket);

// The nearest-rank percentile of the n times counted in buckets, whose
// least and most are known exactly: the least time with at least p percent
// of the times at or below it.
int64_t Percentile(const std::vector<uint64_t> &buckets, uint64_t n, int64_t least, int64_t most, int p);

// The round-trip times' figures, cut, never rounded: three decimals below
// 1 ms, then one fewer for each further digit before the point, to none
// from 100 ms on: 0.045, 1.23, 14.2, 142.
std::string MillisecondsText(int64_t microseconds);
