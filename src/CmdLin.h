// Command-line queries. Every query walks the argument list afresh, so the
// answers cannot drift during a run and may be asked in any order.
//
// An argument that starts with '/' or '-' is a switch; any other is a plain
// parameter. The first "--" ends the switches: it is neither itself, and
// every argument after it is a plain parameter, so a name such as
// /var/log/ping.csv can still be given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ArgList = std::vector<std::string>;

char LowerLetter(char c);

// 1-based index of the first switch argument with this letter, 0 if none.
int SwitchIndex(const ArgList &args, char letter);
bool SwitchPresent(const ArgList &args, char letter);

// The number after the switch letter; 0 when absent, empty or malformed.
int32_t SwitchValue(const ArgList &args, char letter);

// The n-th plain parameter (1-based), empty when there is none.
std::string PlainParam(const ArgList &args, int n);
int PlainParamCount(const ArgList &args);

// The integer rule for switch values: spaces, one sign, decimal or
// $/x/0x hex, nothing after. False on any error, and out is left alone.
bool ParseInteger(const std::string &text, int32_t &out);
