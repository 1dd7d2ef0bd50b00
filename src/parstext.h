// Cutting delimited tokens off the front of a text.
#pragma once

#include <cstddef>
#include <string>

// Strips leading bytes <= 32 from text, then moves the bytes up to the
// first delim into token and drops them and the delim from text. A space
// delimiter also stops at a tab.
void NextToken(std::string &text, std::string &token, char delim);

// The cut NextToken makes, without changing anything: looks at text from
// from on, sets start and len to the token found there, and answers where
// the text after it begins (text.size() when nothing is left). Lets a caller
// walk many tokens of one text without moving its bytes at every cut.
size_t FindToken(const std::string &text, size_t from, char delim, size_t &start, size_t &len);
