// The output file name under /N: a pattern whose conversions stand for the
// time of a record's stamp, so that each day or hour has a file of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"

// The first % sequence of the pattern that is none of %Y %m %d %H %M %j
// %%, as written ("%q"; "%" alone at the end), or nothing when every one
// is known.
std::string_view UnknownConversion(std::string_view pattern);

// The name the pattern gives for the time t, into out: %Y the year in at
// least 4 digits, %m %d %H %M in 2, %j the day of the year in 3, %% a '%';
// every other byte as it is. An unknown sequence is copied as it stands.
void ExpandFileName(std::string_view pattern, const platform::LocalTime &t, std::string &out);

// The name for a clock second, in local time or in UTC, as the stamp of
// that second shows it.
std::string FileNameAt(std::string_view pattern, int64_t second, bool utc);
