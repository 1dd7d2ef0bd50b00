// The word searches of /P and /R: sixteen starts tried at once for the
// few bytes that make a word likely, the word compared only there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "bytescan.h"
#include "widescan.h"

// The lanes of the sixteen at p where the word may start: its first byte,
// its second and its last stand there (a word of two, its two bytes). Two
// bytes alone let through too many in text ("t re" for "time"), each a
// comparison whose outcome no branch predictor can guess.
template <size_t N>
inline Bytes16 WordStartLanes(const char *p, const char (&word)[N])
{
    const size_t n = N - 1;
    Bytes16 match = (Load16(p) == Repeat16(word[0])) & (Load16(p + n - 1) == Repeat16(word[n - 1]));
    if constexpr (n > 2)
        match &= static_cast<Bytes16>(Load16(p + 1) == Repeat16(word[1]));
    return match;
}

// The same for thirty-two starts.
template <size_t N>
WIDE_SCANS inline Bytes32 WordStartLanes32(const char *p, const char (&word)[N])
{
    const size_t n = N - 1;
    Bytes32 match = (Load32(p) == Repeat32(word[0])) & (Load32(p + n - 1) == Repeat32(word[n - 1]));
    if constexpr (n > 2)
        match &= static_cast<Bytes32>(Load32(p + 1) == Repeat32(word[1]));
    return match;
}

// The same as bits: bit i set where the word may start at byte i.
template <size_t N>
inline unsigned WordStarts(const char *p, const char (&word)[N])
{
    return Lanes(WordStartLanes(p, word));
}

// Position of the first word in line at or after from; npos when there is
// none. Starts are tried sixteen at a time by WordStarts; only where it
// lets one through is the word compared, and its length is a constant, so
// that needs no library call. The windows that lie wholly in the line go
// by with one test each; the last is pulled back so as not to pass the
// last start, the starts it shares with them masked off.
template <size_t N>
size_t FindWord(std::string_view line, const char (&word)[N], size_t from)
{
    const size_t n = N - 1;
    static_assert(n >= 2, "a word of two bytes or more");
    const char *p = line.data();
    if (from + n > line.size())
        return std::string_view::npos;
    const size_t last = line.size() - n;   // the last start the word fits at
    if (last < 15) {
        for (; from <= last; from++)
            if (p[from] == word[0] && memcmp(p + from, word, n) == 0)
                return from;
        return std::string_view::npos;
    }
    auto starts = [p, &word](size_t s) { return WordStarts(p + s, word); };
    auto match = [&](size_t s, unsigned lanes) {
        for (; lanes != 0; lanes &= lanes - 1) {
            size_t at = s + FirstLane(lanes);
            if (memcmp(p + at, word, n) == 0)
                return at;
        }
        return std::string_view::npos;
    };
    size_t b = from;
    for (; b + 15 <= last; b += 16) {
        if (unsigned lanes = starts(b)) {
            size_t at = match(b, lanes);
            if (at != std::string_view::npos)
                return at;
        }
    }
    if (b > last)
        return std::string_view::npos;
    const size_t s = last - 15;
    return match(s, starts(s) & (~0u << (b - s)));
}

// The same answer in a padded line: every window is loaded whole, the
// starts past the last one masked off, and a short line needs no loop of
// its own.
template <size_t N>
size_t FindWord(PaddedLine line, const char (&word)[N], size_t from)
{
    const size_t n = N - 1;
    static_assert(n >= 2, "a word of two bytes or more");
    const char *p = line.data();
    if (from + n > line.size())
        return std::string_view::npos;
    const size_t last = line.size() - n;
    for (size_t b = from; b <= last; b += 16) {
        // The starts past the last masked off with no branch: a shift of
        // 31 or more leaves them all.
        unsigned lanes = WordStarts(p + b, word) & ((2u << std::min<size_t>(last - b, 31)) - 1);
        for (; lanes != 0; lanes &= lanes - 1) {
            size_t at = b + FirstLane(lanes);
            if (memcmp(p + at, word, n) == 0)
                return at;
        }
    }
    return std::string_view::npos;
}

// The word's first place, given the first that WordStarts let through
// (the line's size, or more, when there is none), in a line that may be
// a padded line. A word of two bytes it compares whole, and the line's LF
// is neither: a place inside the line is the word's.
template <size_t N>
size_t FindWordFrom(PaddedLine line, const char (&word)[N], size_t place)
{
    if constexpr (N == 3)
        return place < line.size() ? place : std::string_view::npos;
    if (place + N - 1 <= line.size() && memcmp(line.data() + place, word, N - 1) == 0)
        return place;
    return FindWord(line, word, place + 1);
}
