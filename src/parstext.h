// Cutting delimited tokens off the front of a text.
#pragma once

#include <string>

// Strips leading bytes <= 32 from text, then moves the bytes up to the
// first delim into token and drops them and the delim from text. A space
// delimiter also stops at a tab.
void NextToken(std::string &text, std::string &token, char delim);
