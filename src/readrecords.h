// The records of the whole lines a read brought, in one pass for each
// layout, every line of the read with its stamp.
#pragma once

#include <string_view>

#include "runstate.h"

// How a run writes those lines: chosen once, at start-up.
enum class ReadWriter {
    kPlain,          // no switch that changes a line or the layout
    kPlainExtended,  // the same with fields or in JSON
    kExtended,       // fields or JSON, with switches that change lines
    kOneByOne,       // /F, or a handle that takes each line as it ends
    kTransformed,    // line switches, every record full
};

ReadWriter ChooseReadWriter(const Run &run);

// The records of lines, whole lines of the read buffer, each ended by LF.
void WriteReadLines(Run &run, std::string_view lines, ReadWriter how);
