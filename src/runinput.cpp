#include "runinput.h"

#include "ioerror.h"
#include "silence.h"
#include "terminalcodes.h"

namespace {

// Everything pending leaves before a read that may wait, so nothing sits in
// memory while the input is idle; so does the room a long line took.
void BeforeRead(Run &run)
{
    // The room first: once the records are out, a reader may look.
    if (run.scratch.capacity() > kJoinedKeep)
        std::string().swap(run.scratch);
    Flush(run.err);
    Flush(Records(run));
}

size_t ReadInput(Run &run, char *buf, size_t cap)
{
    BeforeRead(run);
    size_t got = 0;
    int err = platform::Read(platform::StdIn(), buf, cap, got);
    if (err != 0)
        RaiseIOError(err);
    ReadReturned(run);
    return got;
}

// The same with /W, every n seconds of silence recorded while it waits,
// and with /M each read noted for the summary.
size_t ReadInputWatched(Run &run, char *buf, size_t cap)
{
    BeforeRead(run);
    size_t got = 0;
    for (bool quiet = true; quiet;) {
        if (run.opts.idle == 0) {
            if (int err = platform::Read(platform::StdIn(), buf, cap, got))
                RaiseIOError(err);
            break;
        }
        int err = platform::ReadBefore(run.timedInput, platform::StdIn(), buf, cap, SilenceDue(run), got, quiet);
        if (err != 0)
            RaiseIOError(err);
        if (quiet)
            RecordSilence(run);
    }
    ReadReturned(run);
    const int64_t now = platform::Monotonic();
    InputCame(run, got, now);
    if (run.opts.summary)
        NoteRead(run.summary, got, now, run.readAt.seconds);
    return got;
}

} // namespace

void ReadReturned(Run &run)
{
    run.readAt = run.stamp.layout.fraction > 0 ? platform::NowPrecise() : platform::Now();
    if (run.timed) {
        run.readDoneAt = platform::Monotonic();
        run.timedSinceRead = 0;
    }
}

ByteSource InputSource(Run &run)
{
    if (run.opts.idle != 0 || run.opts.summary)
        return [&run](char *buf, size_t cap) { return ReadInputWatched(run, buf, cap); };
    return [&run](char *buf, size_t cap) { return ReadInput(run, buf, cap); };
}

std::string_view Cleaned(std::string_view lines)
{
    return lines.substr(0, StripTerminalCodes(Rewritable(lines), lines.size()));
}

PaddedLine Cleaned(PaddedLine line)
{
    return PaddedLine{Cleaned(line.text)};
}

void RecordReadLines(Run &run, ReadLoop writeLines, std::string_view lines)
{
    if (run.wideCount)
        run.summary.lines += CountLinesWide(lines);
    else if (run.opts.summary && !run.pingSummary)
        run.summary.lines += CountLines(lines);
    writeLines(run, lines);
}

void RecordJoinedLine(Run &run, std::string_view line)
{
    run.summary.lines += !run.pingSummary;
    RecordLine(run, line);
}

void RecordTerminalInput(Run &run, LineInput &in, ReadLoop writeLines)
{
    const bool strip = run.opts.stripCodes;
    std::string_view line;
    while (!Drained(in)) {
        std::string_view lines = TakePlainLines(in);
        if (!lines.empty())
            RecordReadLines(run, writeLines, strip ? Cleaned(lines) : lines);
        else if (TakeLine(in, line))
            RecordJoinedLine(run, strip ? Cleaned(line) : line);
        else
            ReadOnce(in);
    }
}
