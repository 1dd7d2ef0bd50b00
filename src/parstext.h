// Cutting delimited tokens off the front of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Strips leading bytes <= 32 from text, then moves the bytes up to the
// first delim into token and drops them and the delim from text. A space
// delimiter also stops at a tab.
void NextToken(std::string &text, std::string &token, char delim);

// Where the token lies that n calls of NextToken in a row (n of 1 or more)
// leave in token: sets start and len, len 0 for the empty token. Nothing is
// moved, and a call that would find text used up ends the walk.
void FindNthToken(std::string_view text, int32_t n, char delim, size_t &start, size_t &len);
