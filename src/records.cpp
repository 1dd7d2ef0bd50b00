#include "records.h"

#include <algorithm>

#include "bytescan.h"
#include "jsontext.h"

void MakeStamp(Stamp &stamp, int64_t second)
{
    stamp.second = second;
    const StampLayout &l = stamp.layout;
    platform::LocalTime t = l.utc ? UtcTime(second) : platform::ToLocal(second);
    size_t at = FormatStamp(t, 0, l, stamp.text);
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

// Inlined into each record function, as when the plain ones were its only
// callers: a call per line would cost the plain record a tenth more.
[[gnu::always_inline]] inline void EndRecord(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, line.data(), line.size());
    if (!tail.empty())
        Put(out, tail.data(), tail.size());
    Put(out, "\"", 1);
    EndLine(out);
}

[[gnu::always_inline]] inline void EndQuoted(OutStream &out, std::string_view line, std::string_view tail)
{
    PutQuoted(out, line);
    PutQuoted(out, tail);
    Put(out, "\"", 1);
    EndLine(out);
}

// The first n bytes of the stamp's prefix, as WriteFullRecord puts them.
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

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail)
{
    // A plain stamp's prefix is 24 bytes: half the moves of the longest.
    if (stamp.prefixLen <= 32)
        PutShort<32>(out, stamp.prefix, stamp.prefixLen);
    else
        PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndRecord(out, line, tail);
}

void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, "      ", 6);
    EndRecord(out, line, tail);
}

void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                       std::string_view tail)
{
    PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndQuoted(out, line, tail);
}

void WriteQuotedContinuation(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, "\"\",\"", 4);
    EndQuoted(out, line, tail);
}

void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      std::string_view line, std::string_view tail)
{
    // Most records are written in place, with one test for room.
    if (!quoted && tail.empty() && kPrefixRoom + kFieldsRoom + line.size() + 3 <= out.size - out.used) {
        char *at = out.buf.get() + out.used;
        size_t n = stamp.prefixLen;
        if (n <= 32)
            memcpy(at, stamp.prefix, 32);
        else
            memcpy(at, stamp.prefix, kPrefixRoom);
        if (fields.csvLen <= 32)
            memcpy(at + n, fields.csv, 32);
        else
            memcpy(at + n, fields.csv, kFieldsRoom);
        n += fields.csvLen;
        memcpy(at + n, line.data(), line.size());
        n += line.size();
        memcpy(at + n, "\"\r\n", 3);
        out.used += n + 3;
        RecordWritten(out);
        return;
    }
    PutPrefix(out, stamp, stamp.prefixLen);
    PutFields(out, fields.csv, fields.csvLen);
    if (quoted)
        EndQuoted(out, line, tail);
    else
        EndRecord(out, line, tail);
}

void WriteFieldContinuation(OutStream &out, const Fields &fields, bool quoted, std::string_view line,
                            std::string_view tail)
{
    if (!quoted) {
        Put(out, "      ", 6);
        EndRecord(out, line, tail);
        return;
    }
    Put(out, "\"\",\"", 4);
    for (size_t i = 0; i < fields.count; i++)
        Put(out, "\",\"", 3);
    EndQuoted(out, line, tail);
}

namespace {

// Lines are escaped in pieces of at most this many bytes, each with room
// in the block for all its bytes escaped: most lines are one piece.
const size_t kJsonPiece = 4096;

// What comes before the line: '{"time":', the stamp's prefix up to its
// closing quote, and the fields, each copied whole.
const size_t kJsonHeadRoom = 8 + kPrefixRoom + kFieldsRoom;

[[gnu::always_inline]] inline size_t PutJsonHead(char *at, const Stamp &stamp, const Fields &fields)
{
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
    return n + fields.jsonLen;
}

// Any record: a line longer than a piece is escaped a piece at a time.
[[gnu::noinline]] void WriteAnyJsonRecord(OutStream &out, const Stamp &stamp, const Fields &fields,
                                          std::string_view line)
{
    size_t piece = JsonPiece(line, kJsonPiece);
    char *at = Room(out, kJsonHeadRoom + kJsonGrowth * piece);
    size_t n = PutJsonHead(at, stamp, fields);
    for (;;) {
        n += EscapeJson(line.substr(0, piece), at + n);
        out.used += n;
        line.remove_prefix(piece);
        if (line.empty())
            break;
        piece = JsonPiece(line, kJsonPiece);
        at = Room(out, kJsonGrowth * piece);
        n = 0;
    }
    Put(out, "\"}", 2);
    EndLine(out);
}

} // namespace

void WriteJsonRecord(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view line)
{
    // Most records are written in place, with no call: a line of a piece at
    // most, that the block has room for and that needs no change.
    if (line.size() > kJsonPiece || kJsonHeadRoom + kJsonGrowth * line.size() + 4 > out.size - out.used)
        return WriteAnyJsonRecord(out, stamp, fields, line);
    char *at = out.buf.get() + out.used;
    size_t n = PutJsonHead(at, stamp, fields);
    const size_t plain = CopyPlainJson(line, at + n);
    n += plain == line.size() ? plain : EscapeJsonFrom(line, plain, at + n);
    memcpy(at + n, "\"}\r\n", 4);
    out.used += n + 4;
    RecordWritten(out);
}
