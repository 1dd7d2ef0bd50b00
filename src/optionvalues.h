// The values the switches take, as pure functions over their text: what
// kind of value a long option needs and whether a text is one, a size with
// K, M or G, the /S digits and the /W seconds held to their ranges, and
// the refusal of a /N name pattern. Only the options module asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The kinds of value a long option needs, as its refusal names them. A
// kind is told by its address: pass these, never a copy of their text.
extern const char kNumber[];
extern const char kFileName[];
// The values of the options of a log that looks after itself.
extern const char kSize[];
extern const char kCount[];
extern const char kCommandText[];

// The /S digits: 3 for none or below 1, 9 at most.
int32_t FractionDigits(int32_t n);

// The seconds of silence /W waits: 10 for none or below 1, a day at most.
int32_t IdleSeconds(int32_t n);

// The line that refuses a /N name pattern with a % it does not know;
// empty when it knows every one.
std::string PatternRefusal(const std::string &pattern);

// A size in bytes: decimal digits, then K, M or G (of 1024) or nothing;
// 0 for anything else, and for none at all.
uint64_t ParseSize(std::string_view text);

// Whether a value is one of its kind: a size, a number above 0, or
// anything but nothing.
bool IsValue(const char *kind, std::string_view value);

// Whether the argument after a long option is its value: a number by the
// integer rule, a value of its kind, or any name but an empty one and the
// "--" that ends the switches.
bool IsNextValue(const char *kind, const std::string &next);
