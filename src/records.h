// The two record layouts, and the stamp they carry, made once per clock
// second rather than once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outstream.h"
#include "platform.h"

// Room for the quoted stamp and the comma: the stamp is 19 bytes at most.
const size_t kPrefixRoom = 32;

struct Stamp {
    std::string separator;         // between hour, minute and second
    std::string text;
    // '"' text '","', remade with the text; the array is larger than any
    // prefix, so that it is copied whole, in a fixed number of moves.
    char prefix[kPrefixRoom] = {};
    size_t prefixLen = 0;
    int64_t second = INT64_MIN;    // the clock second the text was made for
};

// Brings the stamp to the second of the clock reading.
void UpdateStamp(Stamp &stamp, const platform::WallClock &now);

// A full record: '"' stamp '","' line tail '"' CR LF.
void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail);

// A continuation record: six spaces, line tail '"' CR LF.
void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail);
