// Cutting delimited tokens off the front of a text.
#pragma once

#include <string>
#include <string_view>

// Strips leading bytes <= 32 from text, then moves the bytes up to the
// first delim into token and drops them and the delim from text. A space
// delimiter also stops at a tab.
void NextToken(std::string &text, std::string &token, char delim);

// The same cut on a view: answers the token and leaves text on what follows
// it. Nothing is copied, so many cuts along one line cost its length once.
std::string_view CutToken(std::string_view &text, char delim);
