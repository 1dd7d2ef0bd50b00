// Any bytes as the inside of a JSON string. '"' and '\' are escaped, and
// so is every byte below 0x20 (the five with a short form as \b \t \n \f
// \r, the rest as \u00xx); valid UTF-8 stays as it is, and each maximal
// subsequence that is not UTF-8 becomes one \ufffd, where Python's
// bytes.decode("utf-8", "replace") puts its one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bytescan.h"

// At most this many bytes for each byte of s.
const size_t kJsonGrowth = 6;

// Writes s escaped to out, which has room for kJsonGrowth bytes for each
// byte of s; answers how many it wrote.
size_t EscapeJson(std::string_view s, char *out);

typedef signed char Signed16 __attribute__((vector_size(16)));

// Lanes set where a byte of w is one a JSON string does not carry as it
// stands in ASCII: below 0x20, '"', '\', or 0x80 and above, which as a
// signed byte is below 0x20 too. Flipping bit 1 takes '"' to ' ' and keeps
// every byte below 0x20 there, so that one compare finds those three. Set
// lanes for the bytes sought, so that the compare needs no inversion.
inline Signed16 NeedsChange(Bytes16 w)
{
    Signed16 v = reinterpret_cast<Signed16>(w);
    return (Signed16{} + 0x21 > (v ^ 2)) | (v == Signed16{} + '\\');
}

inline bool NoneNeedsChange(Signed16 lanes)
{
    return Lanes(reinterpret_cast<Bytes16>(lanes)) == 0;
}

// The common case of EscapeJson, inline: copies to out the bytes at the
// start of s that need no change, as far as they go in its blocks of
// thirty-two (the last overlapping bytes copied already), and answers how
// many: all of s when none needs one. Only ASCII is taken so; the rest is
// EscapeJsonFrom's, as is valid UTF-8.
inline size_t CopyPlainJson(std::string_view s, char *out)
{
    const char *p = s.data();
    const size_t n = s.size();
    auto copy32 = [p, out](size_t at) {
        Bytes16 a = Load16(p + at), b = Load16(p + at + 16);
        memcpy(out + at, &a, 16);
        memcpy(out + at + 16, &b, 16);
        return NoneNeedsChange(NeedsChange(a) | NeedsChange(b));
    };
    auto copy16 = [p, out](size_t at) {
        Bytes16 a = Load16(p + at);
        memcpy(out + at, &a, 16);
        return NoneNeedsChange(NeedsChange(a));
    };
    if (n >= 32 && n <= 64)
        return !copy32(0) ? 0 : !copy32(n - 32) ? 32 : n;
    if (n > 64) {
        size_t i = 0;
        for (; n - i >= 32; i += 32)
            if (!copy32(i))
                return i;
        return i == n || copy32(n - 32) ? n : i;
    }
    if (n >= 16)
        return !copy16(0) ? 0 : !copy16(n - 16) ? 16 : n;
    size_t i = 0;
    for (; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
        out[i] = p[i];
    }
    return i;
}

// EscapeJson where out holds the first i bytes of s, which need no change,
// already: answers the length of the whole.
size_t EscapeJsonFrom(std::string_view s, size_t i, char *out);

// How much of the front of s, at most `most` bytes (4 or more), can be
// escaped apart from the rest: the whole of s when it is no longer, else
// a length that cuts no character and no invalid subsequence in two.
size_t JsonPiece(std::string_view s, size_t most);
