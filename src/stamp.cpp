#include "stamp.h"

namespace {

void AppendDigits(std::string &out, int value, int width)
{
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        out.push_back('-');
    for (int i = n; i < width; i++)
        out.push_back('0');
    while (n > 0)
        out.push_back(digits[--n]);
}

} // namespace

std::string StampSeparator(const std::optional<std::string> &locale)
{
    if (!locale || locale->size() > 1)
        return ":";
    return *locale;
}

void FormatStamp(const platform::LocalTime &t, const std::string &sep, std::string &out)
{
    out.clear();
    AppendDigits(out, t.year, 4);
    out.push_back('-');
    AppendDigits(out, t.month, 2);
    out.push_back('-');
    AppendDigits(out, t.day, 2);
    // In the first second after midnight the stamp is the date alone.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return;
    out.push_back(' ');
    AppendDigits(out, t.hour, 2);
    out += sep;
    AppendDigits(out, t.minute, 2);
    out += sep;
    AppendDigits(out, t.second, 2);
}
