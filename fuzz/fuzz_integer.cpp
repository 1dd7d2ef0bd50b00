// The integer rule for switch values against a slow reading of it that is
// obviously right: the syntax by a regular expression, the range by
// comparing digit strings, the hexadecimal pattern by the C library.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "CmdLin.h"

namespace {

std::string WithoutLeadingZeros(const std::string &digits)
{
    size_t i = digits.find_first_not_of('0');
    return i == std::string::npos ? std::string() : digits.substr(i);
}

bool Reference(const std::string &s, int32_t &out)
{
    static const std::regex rule(" *([+-]?)(?:([0-9]+)|(?:\\$|x|X|0x|0X)([0-9A-Fa-f]+))");
    std::smatch m;
    if (!std::regex_match(s, m, rule))
        return false;
    bool negative = m[1] == "-";
    if (m[2].matched) {
        std::string d = WithoutLeadingZeros(m[2]);
        std::string limit = negative ? "2147483648" : "2147483647";
        if (d.size() > limit.size() || (d.size() == limit.size() && d > limit))
            return false;
        long long v = d.empty() ? 0 : std::stoll(d);
        out = static_cast<int32_t>(negative ? -v : v);
        return true;
    }
    std::string h = WithoutLeadingZeros(m[3]);
    if (h.size() > 8)
        return false;
    uint32_t v = h.empty() ? 0 : static_cast<uint32_t>(std::stoul(h, nullptr, 16));
    if (negative)
        v = 0u - v;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The value text is at most 255 bytes; a little more shows the cut.
    if (size > 300)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);

    const int32_t untouched = 0x5A5A5A5A;
    int32_t got = untouched, want = untouched;
    bool ok = ParseInteger(text, got);
    if (ok != Reference(text, want) || got != want)
        abort();

    // The same through the switch query, which sees 255 bytes at most.
    int32_t cut = 0;
    if (!Reference(text.substr(0, 255), cut))
        cut = 0;
    if (SwitchValue(ArgList{"/X" + text}, 'x') != cut)
        abort();
    return 0;
}
