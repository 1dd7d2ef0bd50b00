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

// Brings the stamp to the clock reading: the text once a second, the
// fraction, where the layout shows one, every time. Answers whether the
// second was a new one, that is, whether the file name may have changed.
// Inline: most lines change nothing.
// Each way answers a constant of its own, so that the caller's test of
// the answer folds into the test of the second and costs a line nothing.
inline void PutStampFraction(Stamp &stamp, const platform::WallClock &now)
{
    if (stamp.layout.fraction > 0)
        PutFraction(now.nanoseconds, stamp.layout.fraction, stamp.prefix + stamp.fractionAt);
}

inline bool UpdateStamp(Stamp &stamp, const platform::WallClock &now)
{
    if (now.seconds == stamp.second) {
        PutStampFraction(stamp, now);
        return false;
    }
    MakeStamp(stamp, now.seconds);
    PutStampFraction(stamp, now);
    return true;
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
