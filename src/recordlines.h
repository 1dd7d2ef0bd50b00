// The records of the run's lines: the layout chosen once, and each line,
// transformed, handed to that layout's writer with the stamp of the read
// that brought its end.
#pragma once

#include <string_view>

#include "runstate.h"

// The loop that writes the records of a read's whole lines, each ended by
// LF and lying in the read buffer, which may be read past them.
using ReadLoop = void (*)(Run &run, std::string_view lines);

// The loop for the run's layout and switches: chosen once, at start-up.
ReadLoop ChooseReadLoop(Run &run);

// The record of one line that came alone: a joined one, or one that a
// handle taking each line as it ends, or a command's stream, brought. The
// line is transformed, and the stamp brought to the last read, first. A
// padded line (one that lies in the read buffer) is built in place where
// it can be.
void RecordLine(Run &run, std::string_view line);
void RecordLine(Run &run, PaddedLine line);

// The record of a line the run writes itself, with no transform: the
// command's end with /O, a record with fields. The stamp is brought to the
// last read.
void RecordOwnLine(Run &run, std::string_view line);
