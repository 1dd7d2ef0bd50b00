// The JSON escape of any bytes against the rules written out the plain way:
// UTF-8 decoded by code point, the standard's way, and each maximal
// subsequence that is no character taken as the longest start that some
// bytes could still complete into one. The quick copy and the escape of
// what it leaves agree with it, and so do the pieces a long line is
// escaped in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jsontext.h"

namespace {

// The length a lead byte announces; 0 for a byte that leads nothing.
size_t Announced(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Whether the m bytes at p (a lead announcing len bytes, then
// continuation bytes) can still become a character: some value they can
// be completed to is of that length's range, no surrogate, and at most
// U+10FFFF.
bool Completable(const unsigned char *p, size_t m, size_t len)
{
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t v = p[0] & (0x7F >> len);
    for (size_t i = 1; i < m; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        v = v << 6 | (p[i] & 0x3F);
    }
    const unsigned rest = 6 * static_cast<unsigned>(len - m);
    uint32_t lo = v << rest, hi = lo | ((1u << rest) - 1);
    lo = lo < kLeast[len] ? kLeast[len] : lo;
    hi = hi > 0x10FFFF ? 0x10FFFF : hi;
    if (lo > hi)
        return false;
    return !(lo >= 0xD800 && hi <= 0xDFFF);
}

std::string Reference(const std::string &s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const char *hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c == '"' || c == '\\')
                out += std::string("\\") + static_cast<char>(c);
            else if (c == '\b')
                out += "\\b";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\f')
                out += "\\f";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20)
                out += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            else
                out += static_cast<char>(c);
            i++;
            continue;
        }
        const size_t len = Announced(c);
        size_t m = 0;
        for (size_t k = 1; len > 1 && k <= len && i + k <= s.size(); k++)
            if (Completable(p + i, k, len))
                m = k;
        if (m == len && len > 1) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\\ufffd";
            i += m > 0 ? m : 1;
        }
    }
    return out;
}

std::string Escaped(const std::string &s)
{
    std::string out(kJsonGrowth * s.size(), '\0');
    out.resize(EscapeJson(s, &out[0]));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string s(reinterpret_cast<const char *>(data), size);
    const std::string want = Reference(s);
    if (Escaped(s) != want)
        abort();
    // The quick copy takes every line of plain ASCII, and no other.
    bool ascii = true;
    for (unsigned char c : s)
        ascii = ascii && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    std::string copy(size, '\0');
    const size_t plain = CopyPlainJson(s, &copy[0]);
    if ((plain == size) != ascii || plain > size || copy.compare(0, plain, s, 0, plain) != 0)
        abort();
    // The rest from where the quick copy stopped: the same escape.
    std::string rest(kJsonGrowth * size, '\0');
    memcpy(&rest[0], s.data(), plain);
    rest.resize(EscapeJsonFrom(s, plain, &rest[0]));
    if (rest != want)
        abort();
    // The first byte says where the pieces end.
    const size_t most = size > 0 ? 4 + data[0] % 61 : 4;
    std::string pieces;
    for (std::string_view rest = s; !rest.empty();) {
        const size_t k = JsonPiece(rest, most);
        if (k == 0 || k > most)
            abort();
        pieces += Escaped(std::string(rest.substr(0, k)));
        rest.remove_prefix(k);
    }
    if (pieces != want)
        abort();
    return 0;
}
