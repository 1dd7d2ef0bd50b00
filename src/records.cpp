#include "records.h"

#include <algorithm>

void UpdateStamp(Stamp &stamp, const platform::WallClock &now)
{
    if (now.seconds != stamp.second) {
        stamp.second = now.seconds;
        const StampLayout &l = stamp.layout;
        platform::LocalTime t = l.utc ? UtcTime(now.seconds) : platform::ToLocal(now.seconds);
        size_t at = FormatStamp(t, 0, l, stamp.text);
        size_t n = std::min(stamp.text.size(), kPrefixRoom - 4);
        stamp.prefix[0] = '"';
        memcpy(stamp.prefix + 1, stamp.text.data(), n);
        memcpy(stamp.prefix + 1 + n, "\",\"", 3);
        stamp.prefixLen = n + 4;
        stamp.fractionAt = at + 1;
    }
    if (stamp.layout.fraction > 0)
        PutFraction(now.nanoseconds, stamp.layout.fraction, stamp.prefix + stamp.fractionAt);
}

namespace {

// The bytes as they are, each '"' written twice.
void PutQuoted(OutStream &out, std::string_view s)
{
    while (!s.empty()) {
        const char *q = static_cast<const char *>(memchr(s.data(), '"', s.size()));
        size_t n = q == nullptr ? s.size() : static_cast<size_t>(q - s.data()) + 1;
        Put(out, s.data(), n);
        if (q != nullptr)
            Put(out, "\"", 1);
        s.remove_prefix(n);
    }
}

void EndRecord(OutStream &out, std::string_view line, std::string_view tail, bool quote)
{
    if (quote) {
        PutQuoted(out, line);
        PutQuoted(out, tail);
    } else {
        Put(out, line.data(), line.size());
        if (!tail.empty())
            Put(out, tail.data(), tail.size());
    }
    Put(out, "\"", 1);
    EndLine(out);
}

} // namespace

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail, bool quote)
{
    PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndRecord(out, line, tail, quote);
}

void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail, bool quote)
{
    if (quote)
        Put(out, "\"\",\"", 4);
    else
        Put(out, "      ", 6);
    EndRecord(out, line, tail, quote);
}
