#include "fields.h"

#include <cstring>
#include <string_view>

#include "stamp.h"

namespace {

void Append(char *buf, size_t &len, std::string_view s)
{
    memcpy(buf + len, s.data(), s.size());
    len += s.size();
}

// One field, in the order of the calls: its text in the CSV record, and
// its name and value (the text as a JSON number or string) in the JSON one.
void AddField(Fields &f, std::string_view name, std::string_view text, std::string_view value)
{
    Append(f.csv, f.csvLen, text);
    Append(f.csv, f.csvLen, "\",\"");
    Append(f.json, f.jsonLen, ",\"");
    Append(f.json, f.jsonLen, name);
    Append(f.json, f.jsonLen, "\":");
    Append(f.json, f.jsonLen, value);
    f.count++;
}

// A time below 0 comes only of a monotonic clock that went back, as a
// faked one can: it is written 0, so that the field stays a number.
void AddSeconds(Fields &f, std::string_view name, int64_t nanoseconds)
{
    char text[kSecondsRoom];
    std::string_view t(text, PutSeconds(nanoseconds < 0 ? 0 : nanoseconds, f.digits, text));
    AddField(f, name, t, t);
}

} // namespace

void MakeFields(Fields &fields, int64_t elapsed, int64_t delta)
{
    fields.madeElapsed = elapsed;
    fields.madeDelta = delta;
    fields.csvLen = fields.jsonLen = fields.count = 0;
    if (fields.elapsed)
        AddSeconds(fields, "elapsed", elapsed);
    if (fields.delta)
        AddSeconds(fields, "delta", delta);
    // The stream's name, a word: a JSON string.
    const char *const names[] = {"out", "err", "end", "idle"};
    const char *const values[] = {"\"out\"", "\"err\"", "\"end\"", "\"idle\""};
    if (fields.stream)
        AddField(fields, "stream", names[fields.madeStream], values[fields.madeStream]);
    Append(fields.json, fields.jsonLen, ",\"line\":\"");
}

size_t PutSeconds(int64_t nanoseconds, int digits, char *at)
{
    int64_t seconds = nanoseconds / 1000000000;
    char reversed[20];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    size_t len = 0;
    while (n > 0)
        at[len++] = reversed[--n];
    at[len++] = '.';
    PutFraction(static_cast<int32_t>(nanoseconds % 1000000000), digits, at + len);
    return len + static_cast<size_t>(digits);
}
