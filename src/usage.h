// The texts the program prints on request: the one copy of each.
#pragma once

#include <string_view>

// The seven lines /H prints, each ended by CR LF.
extern const std::string_view UsageText;

// "chronoscriber" and the version, one line ended the Unix way, for
// scripts and package tools.
extern const std::string_view VersionText;
