// Records of silence (/W): when no byte has come for n seconds, a record
// says so, stamped at that moment, and another at every further n seconds,
// so that an outage's start and length stand in the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runstate.h"

// When the next silence record is due, on the monotonic clock.
inline int64_t SilenceDue(const Run &run)
{
    return run.quietSince + (run.silences + 1) * int64_t(run.opts.idle) * 1000000000;
}

// A read returned at now, with got bytes: any bytes end the silence.
inline void InputCame(Run &run, size_t got, int64_t now)
{
    if (got != 0) {
        run.quietSince = now;
        run.silences = 0;
    }
}

// The record of the silence now due, in the run's layout, written out at
// once: "(no input for N s)", with /O the stream "idle", in JSON a member
// "idle":N in place of the line. It is a full record under /F and leaves
// the first line's as it was; its delta is the time since the line
// before, which stays the next line's reference.
void RecordSilence(Run &run);
