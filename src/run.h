// The filter from start-up to exit: the order of start-up, the line loop,
// and the end of the run.
#pragma once

#include "options.h"
#include "runstate.h"

// The standard streams opened for the switches given.
Run StartRun(const Options &opts);

// The run from the switches to the end of the input, or with /C to the end
// of the command; answers the exit code. Raises IOError, after which the
// run ends with AbandonRun.
int Filter(Run &run);

// With /M, at every end of the run (after the report of an error, before
// the end a stop request asks for): the summary on standard error.
void WriteSummary(Run &run);

// On the way out after an error: the output file closed and standard
// output written out, as far as they go, without a further error, and the
// command's streams closed.
void AbandonRun(Run &run);
