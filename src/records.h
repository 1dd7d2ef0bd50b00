// The record layouts, and the stamp they carry, made once per clock second
// rather than once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytescan.h"
#include "fields.h"
#include "jsontext.h"
#include "outstream.h"
#include "platform.h"
#include "stamp.h"

// Room for the quoted stamp and the comma: an ISO stamp with nine digits
// of fraction and an offset with seconds is under 50 bytes.
const size_t kPrefixRoom = 64;

struct Stamp {
    StampLayout layout;
    std::string text;              // made for the second, fraction zero
    // '"' text '","', remade with the text; the array is larger than any
    // prefix, so that it is copied whole, in a fixed number of moves.
    char prefix[kPrefixRoom] = {};
    size_t prefixLen = 0;
    size_t fractionAt = 0;         // of the fraction's digits in prefix
    int64_t second = INT64_MIN;    // the clock second the text was made for
};

// Makes the text and prefix for a second. Cold: once a second, and kept
// out of the loops that bring the stamp to each read.
[[gnu::cold]] void MakeStamp(Stamp &stamp, int64_t second);

// Brings the stamp to the clock reading: the text once a second, the
// fraction, where the layout shows one, every time. Inline: most lines
// change nothing.
inline void UpdateStamp(Stamp &stamp, const platform::WallClock &now)
{
    if (now.seconds != stamp.second)
        MakeStamp(stamp, now.seconds);
    if (stamp.layout.fraction > 0)
        PutFraction(now.nanoseconds, stamp.layout.fraction, stamp.prefix + stamp.fractionAt);
}

// The stamp as the record carries it, fraction included.
inline std::string_view StampText(const Stamp &stamp)
{
    return std::string_view(stamp.prefix + 1, stamp.prefixLen - 4);
}

// A full record: '"' stamp '","' line '"' CR LF.
void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line);

// The pieces that stand before a continuation's line: six spaces, and
// with /Q an empty first field. Room for kPrefixRoom bytes each, as a
// stamp's prefix has.
extern const char kIndent[kPrefixRoom];
extern const char kEmptyField[kPrefixRoom];

// The piecewise writer of a record: prefix, line, '"', CR LF.
void PutRecord(OutStream &out, const char *prefix, size_t prefixLen, std::string_view line);

// A line up to this long is built in place in fixed-size moves; a longer
// one goes piecewise.
const size_t kShortLine = 128;

// A padded line of up to kShortLine bytes to w in fixed-size moves: two
// at most, with one test. Reads up to kPastLine bytes past the line, and
// writes as many past its copy.
[[gnu::always_inline]] inline void CopyShortLine(char *w, PaddedLine line)
{
    memcpy(w, line.data(), 64);
    if (line.size() > 64)
        memcpy(w + 64, line.data() + 64, 64);
}

// The same record of a padded line, built in place in the block in
// fixed-size moves: the prefix has kPrefixRoom bytes of room. Where the
// block lacks room, the line is long, or the stream owes a flush at the
// record's end, it goes piecewise.
inline void PutRecord(OutStream &out, const char *prefix, size_t prefixLen, PaddedLine line)
{
    const size_t len = line.size();
    if (len > kShortLine || out.size - out.used < kPrefixRoom + kShortLine + 4 || out.flushAtEnd)
        return PutRecord(out, prefix, prefixLen, line.text);
    char *w = out.buf.get() + out.used;
    memcpy(w, prefix, 32);
    if (prefixLen > 32)
        memcpy(w + 32, prefix + 32, 32);
    w += prefixLen;
    // The room asked for covers the bytes written past the record.
    CopyShortLine(w, line);
    memcpy(w + len, "\"\r\n", 4);
    out.used += prefixLen + len + 3;
    out.whole = out.used;
}

// Whether /Q changes the line: it holds a '"' to double.
bool HasQuote(std::string_view line);

// The same for a padded line: with no call, and for most lines one test.
inline bool HasQuote(PaddedLine line)
{
    return HasByte(line, '"');
}

// A continuation record: six spaces, line '"' CR LF.
void WriteContinuation(OutStream &out, std::string_view line);

// The same for CSV readers (/Q): every '"' of the line doubled, and the
// continuation record with an empty first field, '"","' line '"' CR LF.
// Apart from the plain ones, so that a plain record tests nothing for /Q.
void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line);
void WriteQuotedContinuation(OutStream &out, std::string_view line);

// The full record with fields (/L, /D), apart from the plain ones: '"'
// stamp '","', each field's text and '","', then line '"' CR LF, every '"'
// of the line doubled where quoted (/Q). A padded line is built in place
// where it can be, as PutRecord builds a plain record of one.
void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      std::string_view line);
void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      PaddedLine line);

// Its piecewise writer, unquoted.
void PutFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view line);

// Unquoted, a padded line's built in place as PutRecord builds a plain
// record, the fields after the prefix; with the same way out.
inline void PutFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, PaddedLine line)
{
    const size_t len = line.size();
    if (len > kShortLine || out.size - out.used < kPrefixRoom + 64 + kShortLine + 4 || out.flushAtEnd)
        return PutFieldRecord(out, stamp, fields, line.text);
    char *w = out.buf.get() + out.used;
    memcpy(w, stamp.prefix, 32);
    if (stamp.prefixLen > 32)
        memcpy(w + 32, stamp.prefix + 32, 32);
    w += stamp.prefixLen;
    // The texts of the fields are 52 bytes at most: two numbers of 20
    // bytes and a stream name of 3, each with its '","'.
    memcpy(w, fields.csv, 32);
    if (fields.csvLen > 32)
        memcpy(w + 32, fields.csv + 32, 32);
    w += fields.csvLen;
    CopyShortLine(w, line);
    memcpy(w + len, "\"\r\n", 4);
    out.used += stamp.prefixLen + fields.csvLen + len + 3;
    out.whole = out.used;
}

// A continuation record beside those: the plain one as it is, and the /Q
// one with an empty field for the stamp and one for each field, so that
// every record has as many.
void WriteFieldContinuation(OutStream &out, const Fields &fields, bool quoted, std::string_view line);

// Lines up to this long are written in place, with room for every byte
// escaped; a longer one is escaped a piece of this size at a time.
const size_t kJsonPiece = 4096;

// What comes before the line: '{"time":', the stamp's prefix up to its
// closing quote, and the fields, each copied whole.
const size_t kJsonHeadRoom = 8 + kPrefixRoom + kFieldsRoom;

// That text, made when the stamp or the fields change: a record then
// copies it in one or two moves, with one test.
struct JsonHead {
    char text[kJsonHeadRoom] = {};
    size_t len = 0;
};

void MakeJsonHead(JsonHead &head, const Stamp &stamp, const Fields &fields);

// A JSON record (/J): '{"time":"' stamp '"', each field's member,
// ',"line":"' line '"}' CR LF, the line as EscapeJson writes it. The stamp
// needs no escaping: in JSON records it is always ISO 8601.
void WriteJsonLine(OutStream &out, const JsonHead &head, std::string_view line);

// The record of a command's end in JSON (/J /O): the head without the
// line, and in its place how the command ended, a member whose value is a
// number: ',"exit":4}' or ',"signal":9}', CR LF; a record of silence
// takes the same form, ',"idle":20}'.
void WriteJsonEnd(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view name,
                  int64_t number);

// The same built in place, with no call but where a byte needs a change:
// a line of a piece at most, where the block has room for it and the
// stream owes no flush at the record's end. Any other goes by
// WriteJsonLine.
inline void PutJsonLineInPlace(OutStream &out, const JsonHead &head, std::string_view line)
{
    const size_t len = line.size();
    if (len > kJsonPiece || out.size - out.used < kJsonHeadRoom + kJsonGrowth * len + 4 || out.flushAtEnd)
        return WriteJsonLine(out, head, line);
    char *w = out.buf.get() + out.used;
    memcpy(w, head.text, 64);
    if (head.len > 64)
        memcpy(w + 64, head.text + 64, 64);
    if (head.len > 128)
        memcpy(w + 128, head.text + 128, kJsonHeadRoom - 128);
    size_t n = head.len;
    const size_t plain = CopyPlainJson(line, w + n);
    n += plain == len ? len : EscapeJsonFrom(line, plain, w + n);
    memcpy(w + n, "\"}\r\n", 4);
    out.used += n + 4;
    out.whole = out.used;
}

// The same, the head made for it.
inline void PutJsonRecordInPlace(OutStream &out, const Stamp &stamp, const Fields &fields,
                                 std::string_view line)
{
    JsonHead head;
    MakeJsonHead(head, stamp, fields);
    PutJsonLineInPlace(out, head, line);
}
