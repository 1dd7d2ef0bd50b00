// Finding the delimited tokens of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where token n of text lies (n of 1 or more): sets start and len, len 0
// for the empty token. A token is found by stripping leading bytes <= 32,
// then running to the first delim, which a space delimiter lets a tab
// stand for; the next one starts after that delim. Once text is used up
// every further token is empty. Nothing is moved.
void FindNthToken(std::string_view text, int32_t n, char delim, size_t &start, size_t &len);

// The same for the space delimiter, in a text that may be read 15 bytes
// past its end (a line in the read buffer), where each token's end is
// found with no window pulled back to stay inside the text.
void FindNthTokenInPlace(std::string_view text, int32_t n, size_t &start, size_t &len);
