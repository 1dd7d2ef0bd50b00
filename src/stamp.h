// Stamp text, made from a broken-down time: no clock is read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform.h"

// How a stamp is written. The defaults give the stamp of a run without
// /I, /U and /S.
struct StampLayout {
    std::string separator = ":";   // between hour, minute and second
    bool iso = false;              // /I: 'T', ':' and the offset
    bool utc = false;              // /U
    int fraction = 0;              // /S: digits of the second's fraction
};

// Separator used between hour, minute and second, from what the locale says.
// Returns the separator text: one byte, or empty for none.
std::string StampSeparator(const std::optional<std::string> &locale);

// The UTC time of a second since 1970, offset 0: a pure conversion.
platform::LocalTime UtcTime(int64_t seconds);

// Stamp text: yyyy-mm-dd, then " hh:nn:ss" unless the time is 00:00:00;
// with /I the 'T', the whole time and the offset, with /S room for the
// fraction's digits after the seconds, zeros until PutFraction writes them.
// Answers where in out those digits start, 0 without /S.
size_t FormatStamp(const platform::LocalTime &t, const StampLayout &layout, std::string &out);

// The decimal digits of value, zero-padded to width, after a '-' where it
// is negative.
void AppendDigits(std::string &out, int value, int width);

// The first digits of the nanoseconds, truncated, into at.
void PutFraction(int32_t nanoseconds, int digits, char *at);
