// The record of one line, in any layout the switches ask for: the path of
// a line that is joined, or that a run writes a record at a time.
#pragma once

#include <string_view>

#include "runstate.h"

// The record of a line, the stamp already brought to its read; inPlace:
// the line lies in the read buffer, which may be read past it. kExtended:
// the records have fields or are JSON.
template <bool kExtended>
void RecordLine(Run &run, std::string_view line, bool inPlace);

// The same, the stamp first brought to the last read.
template <bool kExtended>
void StampLine(Run &run, std::string_view line, bool inPlace);

// The same, the line first transformed: a line of the read buffer keeps
// what is left of it there; a joined one, and what /P joined in scratch,
// may not be read past its end.
template <bool kExtended>
void HandLine(Run &run, std::string_view line, bool inReadBuffer);
