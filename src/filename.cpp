/*
 * Turns a /N file-name pattern into a name for a time: UnknownConversion finds the first %
 * sequence that cannot be expanded, so a pattern can be refused before use, ExpandFileName writes
 * the name for a broken-down time, and FileNameAt first takes a clock second to UTC or local time.
 * Both scans use Known, so they agree on which sequences expand.
 */
#include "filename.h"

#include "stamp.h"

namespace {

bool Known(char c)
{
    return c == 'Y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'j' || c == '%';
}

// 1 to 366; the Gregorian rule for every year, as the stamp's dates are.
int DayOfYear(const platform::LocalTime &t)
{
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int y = t.year;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // For 1 March 2024: 59 + 1, plus 1 for the leap day, gives 61.
    return kBefore[t.month - 1] + t.day + (leap && t.month > 2 ? 1 : 0);
}

} // namespace

std::string_view UnknownConversion(std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 == pattern.size())
            return pattern.substr(i);
        if (!Known(pattern[i + 1])) {
            // The whole character after the '%', where it takes more than
            // one byte of UTF-8, so that the refusal shows it.
            size_t end = i + 2;
            while (end < pattern.size() && (static_cast<unsigned char>(pattern[end]) & 0xC0) == 0x80)
                end++;
            return pattern.substr(i, end - i);
        }
        // Steps past the known letter, so "%%q" reads as a literal '%' and 'q', not as an unknown
        // %q.
        i++;
    }
    return {};
}

void ExpandFileName(std::string_view pattern, const platform::LocalTime &t, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < pattern.size(); i++) {
        char c = pattern[i];
        // A '%' at the very end or before an unknown letter is copied, and the letter is copied on
        // the next pass.
        if (c != '%' || i + 1 == pattern.size() || !Known(pattern[i + 1])) {
            out.push_back(c);
            continue;
        }
        switch (pattern[++i]) {
        case 'Y': AppendDigits(out, t.year, 4); break;
        case 'm': AppendDigits(out, t.month, 2); break;
        case 'd': AppendDigits(out, t.day, 2); break;
        case 'H': AppendDigits(out, t.hour, 2); break;
        case 'M': AppendDigits(out, t.minute, 2); break;
        case 'j': AppendDigits(out, DayOfYear(t), 3); break;
        // Only '%' reaches here, so "%%" gives one '%'.
        default: out.push_back('%'); break;
        }
    }
}

std::string FileNameAt(std::string_view pattern, int64_t second, bool utc)
{
    std::string name;
    ExpandFileName(pattern, utc ? UtcTime(second) : platform::ToLocal(second), name);
    return name;
}
