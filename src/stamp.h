// Stamp text, made from a broken-down time: no clock is read here.
#pragma once

#include <optional>
#include <string>

#include "platform.h"

// Separator used between hour, minute and second, from what the locale says.
// Returns the separator text: one byte, or empty for none.
std::string StampSeparator(const std::optional<std::string> &locale);

// Stamp text: yyyy-mm-dd, then " hh:nn:ss" unless the time is 00:00:00.
void FormatStamp(const platform::LocalTime &t, const std::string &sep, std::string &out);
