#include "jsontext.h"

#include "bytescan.h"

namespace {

bool Within(unsigned char c, unsigned char lo, unsigned char hi)
{
    return c >= lo && c <= hi;
}

bool Plain(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
}

// At a byte of 0x80 or more: the length of the UTF-8 sequence the n bytes
// at p start, with valid set, when they hold a whole well-formed one;
// otherwise valid is cleared and the length is that of the maximal invalid
// subsequence there, 1 to 3 bytes.
size_t Utf8Sequence(const char *p, size_t n, bool &valid)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    valid = false;
    // The length a lead byte asks for, and the range its second byte must
    // fall in: narrower than 0x80-0xBF where the shortest form, the
    // surrogates or the end at U+10FFFF rule values out.
    size_t want;
    unsigned char lo = 0x80, hi = 0xBF;
    if (Within(b[0], 0xC2, 0xDF)) {
        want = 2;
    } else if (Within(b[0], 0xE0, 0xEF)) {
        want = 3;
        if (b[0] == 0xE0)
            lo = 0xA0;
        else if (b[0] == 0xED)
            hi = 0x9F;
    } else if (Within(b[0], 0xF0, 0xF4)) {
        want = 4;
        if (b[0] == 0xF0)
            lo = 0x90;
        else if (b[0] == 0xF4)
            hi = 0x8F;
    } else {
        return 1;   // a continuation byte, 0xC0, 0xC1, or 0xF5 to 0xFF
    }
    if (n < 2 || !Within(b[1], lo, hi))
        return 1;
    size_t have = 2;
    while (have < want && have < n && Within(b[have], 0x80, 0xBF))
        have++;
    valid = have == want;
    return have;
}

// The two-byte escapes JSON has; nothing for a byte that has none.
const char *ShortEscape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    }
    return nullptr;
}

// The escape of a byte below 0x20, '"' or '\' into out; answers its
// length.
size_t EscapeByte(unsigned char c, char *out)
{
    static const char kHex[] = "0123456789abcdef";
    if (const char *brief = ShortEscape(c)) {
        memcpy(out, brief, 2);
        return 2;
    }
    memcpy(out, "\\u00", 4);
    out[4] = kHex[c >> 4];
    out[5] = kHex[c & 15];
    return 6;
}

} // namespace

namespace {

unsigned Special16(Bytes16 w)
{
    return Lanes(reinterpret_cast<Bytes16>(NeedsChange(w)));
}

// EscapeJson from i on, where out holds at o what comes of the bytes before
// i, and from same to i those bytes unchanged.
size_t EscapeFrom(const char *p, size_t n, size_t i, char *out, size_t o, size_t same)
{
    for (;;) {
        size_t k;   // bytes from i that need no change
        if (n - i >= 16) {
            // Stored before they are tested: out has room for them, and
            // those up to the first that needs a change are kept.
            Bytes16 w = Load16(p + i);
            memcpy(out + o, &w, 16);
            unsigned lanes = Special16(w);
            if (lanes == 0) {
                i += 16;
                o += 16;
                continue;
            }
            k = FirstLane(lanes);
        } else if (n >= 16 && n - 16 >= same) {
            // The last sixteen, overlapping bytes out holds unchanged
            // already, which are stored again as they are.
            const size_t back = i - (n - 16);
            Bytes16 w = Load16(p + n - 16);
            memcpy(out + o - back, &w, 16);
            unsigned lanes = Special16(w) >> back;
            if (lanes == 0)
                return o + (n - i);
            k = FirstLane(lanes);
        } else {
            for (k = 0; i + k < n && Plain(p[i + k]); k++)
                out[o + k] = p[i + k];
            if (i + k == n)
                return o + k;
        }
        i += k;
        o += k;
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            o += EscapeByte(c, out + o);
            same = ++i;
            continue;
        }
        bool valid;
        const size_t len = Utf8Sequence(p + i, n - i, valid);
        if (valid) {
            memcpy(out + o, p + i, len);
            o += len;
            i += len;
        } else {
            memcpy(out + o, "\\ufffd", 6);
            o += 6;
            same = i += len;
        }
    }
}

} // namespace

size_t EscapeJson(std::string_view s, char *out)
{
    return EscapeFrom(s.data(), s.size(), 0, out, 0, 0);
}

size_t EscapeJsonFrom(std::string_view s, size_t i, char *out)
{
    return EscapeFrom(s.data(), s.size(), i, out, i, 0);
}

size_t JsonPiece(std::string_view s, size_t most)
{
    if (s.size() <= most)
        return s.size();
    // A cut before any byte but a continuation byte cuts nothing, and so
    // does one after three continuation bytes: no sequence has more.
    for (size_t k = most; k + 3 >= most; k--)
        if (!Within(static_cast<unsigned char>(s[k]), 0x80, 0xBF))
            return k;
    return most;
}
