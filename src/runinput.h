// Standard input as the run reads it: the clocks read at every read, the
// reads (with /W each waits no longer than the next silence record), and
// its lines handed to the records; with /K or /B a read at a time, as a
// command's are, each cleaned of terminal codes with /B.
#pragma once

#include <string_view>

#include "bytescan.h"
#include "lineinput.h"
#include "recordlines.h"
#include "runstate.h"

// The clocks read once a read, as it returns: the instant of every line
// whose end it brought.
void ReadReturned(Run &run);

// Standard input's reads: with /W, each waits no longer than the next
// silence record.
ByteSource InputSource(Run &run);

// /B: what the line input handed on, its terminal codes taken out in place.
std::string_view Cleaned(std::string_view lines);
PaddedLine Cleaned(PaddedLine line);

// The whole lines of a read, and a line that came alone. The summary counts
// the lines read, whether or not their records could be written; with /R or
// /P its look at each line does.
void RecordReadLines(Run &run, ReadLoop writeLines, std::string_view lines);
void RecordJoinedLine(Run &run, std::string_view line);

// With /K or /B: the lines of standard input taken a read at a time, as a
// command's are, a CR ending one at once with /K; each cleaned with /B
// before anything else looks at it.
void RecordTerminalInput(Run &run, LineInput &in, ReadLoop writeLines);
