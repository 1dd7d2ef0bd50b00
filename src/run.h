// The filter from start-up to exit: the order of start-up, the line loop,
// and the end of the run.
#pragma once

#include <cstdint>
#include <string>

#include "fields.h"
#include "options.h"
#include "outfile.h"
#include "outstream.h"
#include "records.h"
#include "transforms.h"

// Run state from start-up to exit.
struct Run {
    Options opts;
    OutStream out;                 // standard output
    OutStream err;                 // standard error
    OutFile file;                  // the output file, once open
    bool firstLine = true;
    std::string scratch;           // where /P joins what it keeps of a line
    Stamp stamp;
    // When the last read returned, which is when the end of every line
    // handed on since then arrived: precise where the stamp shows the
    // fraction.
    platform::WallClock readAt = {0, 0};
    // Records with fields or in JSON, which have a writer of their own.
    bool extended = false;
    // With /L or /D, on the monotonic clock: when the run started, when the
    // last read returned (the instant of every line it brought to an end),
    // and the instant of the line before.
    bool timed = false;
    int64_t startedAt = 0;
    int64_t readDoneAt = 0;
    int64_t lastLineAt = 0;
    // Records timed since that read: from the third on, every line of the
    // read has the second's values (its elapsed time, a delta of 0).
    int timedSinceRead = 0;
    Fields fields;
    platform::Child child;         // the command run with /C
};

// The standard streams opened for the switches given.
Run StartRun(const Options &opts);

// The run from the switches to the end of the input, or with /C to the end
// of the command; answers the exit code. Raises IOError, after which the
// run ends with AbandonRun.
int Filter(Run &run);

// On the way out after an error: the output file closed and standard
// output written out, as far as they go, without a further error, and the
// command's streams closed.
void AbandonRun(Run &run);
