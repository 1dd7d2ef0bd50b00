#include "records.h"

#include <algorithm>

#include "bytescan.h"
#include "filename.h"

void MakeStamp(Stamp &stamp, int64_t second)
{
    stamp.second = second;
    const StampLayout &l = stamp.layout;
    platform::LocalTime t = l.utc ? UtcTime(second) : platform::ToLocal(second);
    size_t at = FormatStamp(t, l, stamp.text);
    size_t n = std::min(stamp.text.size(), kPrefixRoom - 4);
    stamp.prefix[0] = '"';
    memcpy(stamp.prefix + 1, stamp.text.data(), n);
    memcpy(stamp.prefix + 1 + n, "\",\"", 3);
    stamp.prefixLen = n + 4;
    stamp.fractionAt = at + 1;
    if (!stamp.namePattern.empty())
        ExpandFileName(stamp.namePattern, t, stamp.fileName);
}

namespace {

// The bytes as they are, each '"' written twice.
void PutQuoted(OutStream &out, std::string_view s)
{
    for (size_t q; (q = FindEither(s, 0, '"', '"')) < s.size(); s.remove_prefix(q + 1)) {
        Put(out, s.data(), q + 1);
        Put(out, "\"", 1);
    }
    if (!s.empty())
        Put(out, s.data(), s.size());
}

void EndRecord(OutStream &out, std::string_view line)
{
    Put(out, line.data(), line.size());
    Put(out, "\"", 1);
    EndLine(out);
}

void EndQuoted(OutStream &out, std::string_view line)
{
    PutQuoted(out, line);
    Put(out, "\"", 1);
    EndLine(out);
}

} // namespace

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line)
{
    // A plain stamp's prefix is 24 bytes: half the moves of the longest.
    if (stamp.prefixLen <= 32)
        PutShort<32>(out, stamp.prefix, stamp.prefixLen);
    else
        PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndRecord(out, line);
}

const char kIndent[kPrefixRoom] = "      ";
const char kEmptyField[kPrefixRoom] = "\"\",\"";

// Out of line: it is the in-place writer's way out, and inlined into the
// loop over a read's lines it costs the plain records 9% more instructions.
__attribute__((noinline)) void PutRecord(OutStream &out, const char *prefix, size_t prefixLen,
                                         std::string_view line)
{
    PutShort<kPrefixRoom>(out, prefix, prefixLen);
    EndRecord(out, line);
}

bool HasQuote(std::string_view line)
{
    return FindEither(line, 0, '"', '"') < line.size();
}

void WriteContinuation(OutStream &out, std::string_view line)
{
    Put(out, "      ", 6);
    EndRecord(out, line);
}

void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line)
{
    PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndQuoted(out, line);
}

void WriteQuotedContinuation(OutStream &out, std::string_view line)
{
    Put(out, "\"\",\"", 4);
    EndQuoted(out, line);
}
