#include "records.h"

#include <algorithm>

#include "stamp.h"

void UpdateStamp(Stamp &stamp, const platform::WallClock &now)
{
    if (now.seconds == stamp.second)
        return;
    stamp.second = now.seconds;
    FormatStamp(platform::ToLocal(now.seconds), stamp.separator, stamp.text);
    std::string p = "\"" + stamp.text + "\",\"";
    stamp.prefixLen = std::min(p.size(), kPrefixRoom);
    memcpy(stamp.prefix, p.data(), stamp.prefixLen);
}

namespace {

void EndRecord(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, line.data(), line.size());
    if (!tail.empty())
        Put(out, tail.data(), tail.size());
    Put(out, "\"", 1);
    EndLine(out);
}

} // namespace

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail)
{
    PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndRecord(out, line, tail);
}

void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, "      ", 6);
    EndRecord(out, line, tail);
}
