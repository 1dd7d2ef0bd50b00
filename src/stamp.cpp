#include "stamp.h"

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

namespace {

// ISO 8601's offset: Z for UTC, else the sign and hh:mm, with :ss where a
// historic zone's offset has seconds.
void AppendOffset(std::string &out, int offset, bool utc)
{
    if (utc) {
        out.push_back('Z');
        return;
    }
    out.push_back(offset < 0 ? '-' : '+');
    int a = offset < 0 ? -offset : offset;
    AppendDigits(out, a / 3600, 2);
    out.push_back(':');
    AppendDigits(out, a / 60 % 60, 2);
    if (a % 60 != 0) {
        out.push_back(':');
        AppendDigits(out, a % 60, 2);
    }
}

const std::string kIsoSeparator = ":";

const int32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace

std::string StampSeparator(const std::optional<std::string> &locale)
{
    if (!locale || locale->size() > 1)
        return ":";
    return *locale;
}

platform::LocalTime UtcTime(int64_t seconds)
{
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        days -= 1;
        rest += 86400;
    }
    // Days to the civil date, counted in 400-year eras from 0000-03-01, so
    // that each leap day falls at the end of its year.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    int r = static_cast<int>(rest);
    return platform::LocalTime{year, month, day, r / 3600, r / 60 % 60, r % 60, 0};
}

size_t FormatStamp(const platform::LocalTime &t, const StampLayout &layout, std::string &out)
{
    out.clear();
    AppendDigits(out, t.year, 4);
    out.push_back('-');
    AppendDigits(out, t.month, 2);
    out.push_back('-');
    AppendDigits(out, t.day, 2);
    // In the first second after midnight today's stamp is the date alone;
    // /I and /S always write the time.
    if (!layout.iso && layout.fraction == 0 && t.hour == 0 && t.minute == 0 && t.second == 0)
        return 0;
    const std::string &sep = layout.iso ? kIsoSeparator : layout.separator;
    out.push_back(layout.iso ? 'T' : ' ');
    AppendDigits(out, t.hour, 2);
    out += sep;
    AppendDigits(out, t.minute, 2);
    out += sep;
    AppendDigits(out, t.second, 2);
    size_t fractionAt = 0;
    if (layout.fraction > 0) {
        out.push_back('.');
        fractionAt = out.size();
        out.append(static_cast<size_t>(layout.fraction), '0');
    }
    if (layout.iso)
        AppendOffset(out, t.offset, layout.utc);
    return fractionAt;
}

void PutFraction(int32_t nanoseconds, int digits, char *at)
{
    int32_t v = nanoseconds / kPowersOfTen[9 - digits];
    for (int i = digits - 1; i >= 0; i--) {
        at[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}
