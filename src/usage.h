// The texts the program prints on request: the one copy of each.
#pragma once

#include <string>
#include <string_view>

// The seven lines /H prints, each ended by CR LF.
extern const std::string_view UsageText;

// The help --help, /? and -? print, for a person at a terminal: each line
// ended by lineEnd, none over 80 columns.
std::string HelpText(std::string_view lineEnd);

// "chronoscriber" and the version, one line ended the Unix way, for
// scripts and package tools.
extern const std::string_view VersionText;
