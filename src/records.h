// The record layouts, and the stamp they carry, made once per clock second
// rather than once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fields.h"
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

// Makes the text and prefix for a second.
void MakeStamp(Stamp &stamp, int64_t second);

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

// A full record: '"' stamp '","' line tail '"' CR LF.
void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail);

// A continuation record: six spaces, line tail '"' CR LF.
void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail);

// The same for CSV readers (/Q): every '"' of line and tail doubled, and
// the continuation record with an empty first field, '"","' line tail '"'
// CR LF. Apart from the plain ones, which must stay as fast as they were.
void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                       std::string_view tail);
void WriteQuotedContinuation(OutStream &out, std::string_view line, std::string_view tail);

// The full record with fields (/L, /D), apart from the plain ones: '"'
// stamp '","', each field's text and '","', then line tail '"' CR LF, every
// '"' of line and tail doubled where quoted (/Q).
void WriteFieldRecord(OutStream &out, const Stamp &stamp, const Fields &fields, bool quoted,
                      std::string_view line, std::string_view tail);

// A continuation record beside those: the plain one as it is, and the /Q
// one with an empty field for the stamp and one for each field, so that
// every record has as many.
void WriteFieldContinuation(OutStream &out, const Fields &fields, bool quoted, std::string_view line,
                            std::string_view tail);

// A JSON record (/J): '{"time":"' stamp '"', each field's member,
// ',"line":"' line '"}' CR LF, the line as EscapeJson writes it. The stamp
// must need no escaping: its one free byte, the separator, is made so.
void WriteJsonRecord(OutStream &out, const Stamp &stamp, const Fields &fields, std::string_view line);
