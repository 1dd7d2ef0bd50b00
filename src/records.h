// The two record layouts, and the stamp they carry, made once per clock
// second rather than once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // /N: the output file name's pattern, and the name it gives for that
    // second, made with the text; both empty without /N.
    std::string namePattern;
    std::string fileName;
};

// Makes the text and prefix for a second, and the file name where there
// is a pattern.
void MakeStamp(Stamp &stamp, int64_t second);

// Brings the stamp to the clock reading: the text once a second (and the
// file name with it), the fraction, where the layout shows one, every
// time. Inline: most lines change nothing.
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

// The same record built in place in the block, in fixed-size moves: the
// prefix has kPrefixRoom bytes of room, and 63 bytes past the line must be
// readable (a line in the read buffer, whose slack that is). Where the
// block lacks room, the line is long, or the stream owes a flush at the
// record's end, it goes piecewise.
inline void PutRecordInPlace(OutStream &out, const char *prefix, size_t prefixLen,
                             std::string_view line)
{
    const size_t len = line.size();
    if (len > kShortLine || out.size - out.used < kPrefixRoom + kShortLine + 4 || out.flushAtEnd)
        return PutRecord(out, prefix, prefixLen, line);
    char *w = out.buf.get() + out.used;
    memcpy(w, prefix, 32);
    if (prefixLen > 32)
        memcpy(w + 32, prefix + 32, 32);
    w += prefixLen;
    // Up to 63 bytes past the line are read, and as many past the record
    // written, which the room asked for covers.
    memcpy(w, line.data(), 64);
    for (size_t i = 64; i < len; i += 32)
        memcpy(w + i, line.data() + i, 32);
    memcpy(w + len, "\"\r\n", 4);
    out.used += prefixLen + len + 3;
    out.whole = out.used;
}

// Whether /Q changes the line: it holds a '"' to double.
bool HasQuote(std::string_view line);

// A continuation record: six spaces, line '"' CR LF.
void WriteContinuation(OutStream &out, std::string_view line);

// The same for CSV readers (/Q): every '"' of the line doubled, and the
// continuation record with an empty first field, '"","' line '"' CR LF.
// Apart from the plain ones, which must stay as fast as they were.
void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line);
void WriteQuotedContinuation(OutStream &out, std::string_view line);
