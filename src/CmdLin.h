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
#include <string_view>
#include <vector>

using ArgList = std::vector<std::string>;

char LowerLetter(char c);

// One argument at a time, as the queries below read each: whether it is a
// switch ('/' or '-' first), the letter of a switch folded to lower case
// as a byte value (-1 for a plain parameter and a lone '/' or '-'), and
// the number the value text after the letter gives: its first 255 bytes
// by the integer rule, 0 when empty or malformed.
bool IsSwitch(const std::string &arg);
int SwitchLetter(const std::string &arg);
int32_t SwitchNumber(std::string_view text);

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
