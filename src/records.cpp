#include "records.h"

#include <algorithm>

#include "bytescan.h"
#include "jsontext.h"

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

// Inlined into each record function: a call per line would cost the plain
// records a tenth more.
[[gnu::always_inline]] inline void EndRecord(OutStream &out, std::string_view line)
{
    Put(out, line.data(), line.size());
    Put(out, "\"", 1);
    EndLine(out);
}

[[gnu::always_inline]] inline void EndQuoted(OutStream &out, std::string_view line)
{
    PutQuoted(out, line);
    Put(out, "\"", 1);
    EndLine(out);
}

// The first n bytes of the stamp's prefix: a plain stamp's prefix is 24
// bytes, half the moves of the longest.
void PutPrefix(OutStream &out, const Stamp &stamp, size_t n)
{
    if (n <= 32)
        PutShort<32>(out, stamp.prefix, n);
    else
        PutShort<kPrefixRoom>(out, stamp.prefix, n);
}

// One form of the fields' texts, the same way.
void PutFields(OutStream &out, const char (&text)[kFieldsRoom], size_t n)
{
    if (n <= 32)
        PutShort<32>(out, text, n);
    else
        PutShort<kFieldsRoom>(out, text, n);
}

} // namespace

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line)
{
    PutPrefix(out, stamp, stamp.prefixLen);
    EndRecord(out, line);
}

const char kIndent[kPrefixRoom] = "      ";
const char kEmptyField[kPrefixRoom] = "\"\",\"";

// Out of line: it is the in-place writer's way out, seldom taken, and the
// loop over a read's lines, which inlines the in-place writer, runs fewer
// instructions a plain record without a copy of it.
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

namespace {

// Either kind of line, each to its own PutFieldRecord.
template <typename Line>
void WriteFieldRecordOf(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted, Line line)
{
    if (quoted && HasQuote(std::string_view(line))) {
        PutPrefix(out, stamp, stamp.prefixLen);
        PutFields(out, fields.csv, fields.csvLen);
        EndQuoted(out, line);
    } else {
        PutFieldRecord(out, stamp, fields, line);
    }
}

} // namespace

void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      std::string_view line)
{
    WriteFieldRecordOf(out, stamp, fields, quoted, line);
}

void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      PaddedLine line)
{
    WriteFieldRecordOf(out, stamp, fields, quoted, line);
}

__attribute__((noinline)) void PutFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields,
                                              std::string_view line)
{
    PutPrefix(out, stamp, stamp.prefixLen);
    PutFields(out, fields.csv, fields.csvLen);
    EndRecord(out, line);
}

void WriteFieldContinuation(OutStream &out, const Fields &fields, bool quoted, std::string_view line)
{
    if (!quoted) {
        Put(out, "      ", 6);
        EndRecord(out, line);
        return;
    }
    Put(out, "\"\",\"", 4);
    for (size_t i = 0; i < fields.count; i++)
        Put(out, "\",\"", 3);
    EndQuoted(out, line);
}

void MakeJsonHead(JsonHead &head, const Stamp &stamp, const Fields &fields)
{
    char *at = head.text;
    memcpy(at, "{\"time\":", 8);
    size_t n = 8;
    if (stamp.prefixLen <= 34)
        memcpy(at + n, stamp.prefix, 32);
    else
        memcpy(at + n, stamp.prefix, kPrefixRoom);
    n += stamp.prefixLen - 2;
    if (fields.jsonLen <= 32)
        memcpy(at + n, fields.json, 32);
    else if (fields.jsonLen <= 64)
        memcpy(at + n, fields.json, 64);
    else
        memcpy(at + n, fields.json, kFieldsRoom);
    head.len = n + fields.jsonLen;
}

void WriteJsonLine(OutStream &out, const JsonHead &head, std::string_view line)
{
    // Pieces a block can take escaped whole, however small the block.
    const size_t most = std::min(kJsonPiece, (out.size - kJsonHeadRoom) / kJsonGrowth);
    size_t piece = JsonPiece(line, most);
    char *at = Room(out, kJsonHeadRoom + kJsonGrowth * piece);
    memcpy(at, head.text, head.len);
    size_t n = head.len;
    for (;;) {
        n += EscapeJson(line.substr(0, piece), at + n);
        out.used += n;
        line.remove_prefix(piece);
        if (line.empty())
            break;
        piece = JsonPiece(line, most);
        at = Room(out, kJsonGrowth * piece);
        n = 0;
    }
    Put(out, "\"}", 2);
    EndLine(out);
}

void WriteJsonEnd(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view name,
                  int64_t number)
{
    JsonHead head;
    MakeJsonHead(head, stamp, fields);
    // The head ends by opening the line's member: this record has none.
    const std::string_view lineOpen = ",\"line\":\"";
    Put(out, head.text, head.len - lineOpen.size());
    const std::string member = ",\"" + std::string(name) + "\":" + std::to_string(number) + "}";
    Put(out, member.data(), member.size());
    EndLine(out);
}
