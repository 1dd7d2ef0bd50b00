// The state of a run, from start-up to exit, and what every part of the
// run asks of it.
#pragma once

#include <cstdint>
#include <string>

#include "fields.h"
#include "options.h"
#include "outfile.h"
#include "outstream.h"
#include "records.h"
#include "summary.h"
#include "transforms.h"

// How a record is laid out: chosen once, at start-up. A layout's writers
// and loops are in recordlines; a new one takes its writer there and its
// place in ChooseReadLoop.
enum class Layout {
    kPlain,        // "stamp","line"
    kFields,       // "stamp","field",...,"line" (/L, /D, /O with /C)
    kJson,         // {"time":...,"line":...} (/J)
};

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
    Layout layout = Layout::kPlain;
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
    JsonHead jsonHead;             // of the JSON records, for the stamp and
                                   // the fields of the line being written
    platform::Child child;         // the command run with /C
    // With /W: standard input read with a time limit, the monotonic instant
    // of the last byte (or of the start), and the silence records since.
    platform::TimedInput timedInput;
    int64_t quietSince = 0;
    int64_t silences = 0;
    // With /M: the summary's figures; with /R or /P too, each line goes by
    // them for its round-trip time.
    Summary summary;
    bool pingSummary = false;
    bool wideCount = false;        // the lines counted with AVX2
};

// Where the records go: the output file once open, else standard output.
inline OutStream &Records(Run &run)
{
    return run.file.open ? run.file.stream : run.out;
}

// The stamp brought to the last read, and with /N the records to the file
// it names; once a read on the loops' way, once a line where lines come
// one at a time. Without /N the file costs the test of a flag; with it,
// the names are compared once a second.
inline void StampTheRead(Run &run)
{
    UpdateStamp(run.stamp, run.readAt);
    if (Named(run.file) && run.stamp.second != run.file.nameSecond)
        FollowTheName(run.file, run.stamp.second);
}

// /E: the stamp of a record, alone on a line of standard error.
inline void EchoStamp(Run &run)
{
    if (run.opts.echo) {
        const std::string_view text = StampText(run.stamp);
        Put(run.err, text.data(), text.size());
        EndLine(run.err);
    }
}

// The fields' values for the line: those of the read that brought its end.
// False where they are the line before's, as from a read's third line on.
inline bool TimeLine(Run &run)
{
    if (run.timedSinceRead == 2)
        return false;
    run.timedSinceRead++;
    UpdateFields(run.fields, run.readDoneAt - run.startedAt, run.readDoneAt - run.lastLineAt);
    run.lastLineAt = run.readDoneAt;
    return true;
}
