// The token rule written out the plain way, one cut at a time, for the
// tests and fuzzers to hold FindNthToken and /X against: n cuts in a row
// leave token n in token.
#pragma once

#include <cstddef>
#include <string>

// Strips leading bytes <= 32 from text, then moves the bytes up to the
// first delim into token and drops them and the delim from text. A space
// delimiter also stops at a tab.
inline void NextToken(std::string &text, std::string &token, char delim)
{
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
        i++;
    text.erase(0, i);
    size_t end = 0;
    while (end < text.size() && text[end] != delim && !(delim == ' ' && text[end] == '\t'))
        end++;
    token = text.substr(0, end);
    text.erase(0, end < text.size() ? end + 1 : end);
}
