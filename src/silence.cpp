/*
 * Writes one silence record: the silence is counted, the read stamped, fields and stream updated
 * where on, then the line written in the run's layout and both outputs flushed.
 */
#include "silence.h"

#include <string>

#include "fields.h"
#include "records.h"

namespace {

// The fields of a record made now: the line before stays the reference of
// the next line's delta.
void TimeSilence(Run &run)
{
    const int64_t now = platform::Monotonic();
    // lastLineAt stays, so the next line's delta still runs from the line before.
    UpdateFields(run.fields, now - run.startedAt, now - run.lastLineAt);
}

} // namespace

void RecordSilence(Run &run)
{
    run.silences++;
    // The count times /W's seconds: with idle 30, the third record says 90 s.
    const int64_t seconds = run.silences * int64_t(run.opts.idle);
    // The precise clock only where /S asks for fraction digits.
    run.readAt = run.stamp.layout.fraction > 0 ? platform::NowPrecise() : platform::Now();
    StampTheRead(run);
    EchoStamp(run);
    if (run.timed)
        TimeSilence(run);
    if (run.fields.stream)
        UpdateStream(run.fields, kStreamIdle);
    OutStream &out = Records(run);
    const std::string line = "(no input for " + std::to_string(seconds) + " s)";
    if (run.layout == Layout::kJson)
        WriteJsonEnd(out, run.stamp, run.fields, "idle", seconds);
    else if (run.layout == Layout::kFields)
        WriteFieldRecord(out, run.stamp, run.fields, run.opts.quote, std::string_view(line));
    else
        WriteFullRecord(out, run.stamp, line);
    Flush(run.err);
    Flush(out);
}
