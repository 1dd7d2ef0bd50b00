/*
 * Reads and checks the text of each long option's value for the options module, clamping the /S
 * and /W numbers and turning a bad /N pattern into a refusal line. The kind arrays double as the
 * words a refusal prints, and IsValue and IsNextValue tell them apart by address.
 */
#include "optionvalues.h"

#include "CmdLin.h"
#include "filename.h"

const char kNumber[] = "a number";
const char kFileName[] = "a file name";
const char kSize[] = "a size (bytes, or a number and K, M or G)";
const char kCount[] = "a number above 0";
const char kCommandText[] = "a command";

int32_t FractionDigits(int32_t n)
{
    // 0 or less gives 3, 12 gives 9, and 6 stays 6.
    return n <= 0 ? 3 : n > 9 ? 9 : n;
}

int32_t IdleSeconds(int32_t n)
{
    return n < 1 ? 10 : n > 86400 ? 86400 : n;
}

// A name pattern is read through before anything is opened: a % it does
// not know would otherwise show up as a file no one asked for.
std::string PatternRefusal(const std::string &pattern)
{
    std::string_view bad = UnknownConversion(pattern);
    if (bad.empty())
        return "";
    if (bad == "%")
        return "a lone % ends the output file name (see --help)";
    return "unknown " + std::string(bad) + " in the output file name (see --help)";
}

uint64_t ParseSize(std::string_view text)
{
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': unit = 1ull << 10; break;
        case 'M': case 'm': unit = 1ull << 20; break;
        case 'G': case 'g': unit = 1ull << 30; break;
        }
        if (unit != 1)
            text.remove_suffix(1);
    }
    // At most twelve digits keep n * 10 from overflowing; a lone "K", with no digits, gives 0.
    if (text.empty() || text.size() > 12)
        return 0;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // Twelve digits times 1 << 30 can pass UINT64_MAX, so such a product is refused as 0; "4K"
    // gives 4 * 1024 = 4096.
    return n > UINT64_MAX / unit ? 0 : n * unit;
}

bool IsValue(const char *kind, std::string_view value)
{
    int32_t n = 0;
    // Compared by address, so only the arrays themselves match.
    if (kind == kSize)
        return ParseSize(value) != 0;
    if (kind == kCount)
        return ParseInteger(std::string(value), n) && n > 0;
    return !value.empty();
}

bool IsNextValue(const char *kind, const std::string &next)
{
    int32_t n = 0;
    if (kind == kNumber)
        return ParseInteger(next, n);
    if (kind == kSize || kind == kCount)
        return IsValue(kind, next);
    return !next.empty() && next != "--";
}
