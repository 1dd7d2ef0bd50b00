#include "run.h"

#include "command.h"
#include "ioerror.h"
#include "lineinput.h"
#include "recordlines.h"
#include "runinput.h"
#include "silence.h"
#include "stamp.h"
#include "usage.h"

namespace {

void Print(Run &run, std::string_view text)
{
    Put(run.out, text.data(), text.size());
    Flush(run.out);
}

// Start-up after the texts printed on request: the switches, the output
// file, then what the loop needs.
void StartFilter(Run &run)
{
    run.stamp.layout = run.opts.layout;
    // A JSON record's time is read by parsers: ISO 8601 with its offset,
    // always. The locale's separator and the midnight rule are the CSV
    // stamp's.
    if (run.opts.json)
        run.stamp.layout.iso = true;
    else
        run.stamp.layout.separator = StampSeparator(platform::LocaleTimeSeparator());
    // A log that looks after itself.
    LookAfterTheLog(run.file, run.opts);
    if (run.opts.rotate) {
        // The file the start time names, /A or not appended to.
        OpenPatternFile(run.file, run.opts.outFile, run.stamp.layout.utc, platform::Now().seconds);
    } else if (!run.opts.outFile.empty()) {
        OpenOutFile(run.file, run.opts.outFile, run.opts.append);
    }
    // Only now: a request to stop while a FIFO output still waits for its
    // reader must end the process as usual.
    platform::CatchStopRequests(!run.opts.command.empty());
    const Options &o = run.opts;
    run.fields.elapsed = o.elapsed;
    run.fields.delta = o.delta;
    run.fields.digits = run.stamp.layout.fraction > 0 ? run.stamp.layout.fraction : 3;
    run.fields.stream = o.stream && !o.command.empty();
    run.timed = o.elapsed || o.delta;
    if (o.json)
        run.layout = Layout::kJson;
    else if (run.timed || run.fields.stream)
        run.layout = Layout::kFields;
    MakeFields(run.fields, 0, 0);
    // The run starts here, with the output file open and the first read
    // next.
    if (run.timed)
        run.startedAt = run.lastLineAt = platform::Monotonic();
    if (o.idle != 0)
        run.quietSince = platform::Monotonic();
    if (o.summary)
        StartSummary(run.summary, platform::Monotonic(), platform::Now().seconds);
    run.pingSummary = o.summary && (o.transforms.ping || o.transforms.rtt);
    run.wideCount = o.summary && !run.pingSummary && HasWideScans();
}

void EndFilter(Run &run)
{
    if (run.file.open)
        CloseOutFile(run.file);
    EndUpkeep(run.file.upkeep);
    Flush(run.out);
    Flush(run.err);
    // Records sent to a file by the shell (> log.csv) are stored too.
    int err = run.opts.outFile.empty() ? platform::Sync(run.out.handle) : 0;
    if (err != 0)
        RaiseIOError(err);
}

// With /O, the record of the command's end, at the instant it was seen: its
// line is ours, and no transform touches it. In JSON how the command ended
// is a number, a member of its own in place of the line.
void RecordEnd(Run &run, const CommandEnd &end)
{
    ReadReturned(run);
    UpdateStream(run.fields, kStreamEnd);
    const std::string how = end.signal != 0 ? "signal" : "exit";
    const int number = end.signal != 0 ? end.signal : end.code;
    if (run.layout != Layout::kJson)
        return RecordOwnLine(run, how + " " + std::to_string(number));
    StampTheRead(run);
    EchoStamp(run);
    if (run.timed)
        TimeLine(run);
    WriteJsonEnd(Records(run), run.stamp, run.fields, how, number);
}

// The run of a command: the lines of both its streams, in the order they
// end; its exit code is the run's. With /L and /D the run starts when the
// command does.
int RecordCommand(Run &run)
{
    CommandSink sink;
    sink.started = [&run] {
        if (run.timed)
            run.startedAt = run.lastLineAt = platform::Monotonic();
        if (run.opts.idle != 0)
            run.quietSince = platform::Monotonic();
    };
    sink.flush = [&run] {
        Flush(run.err);
        Flush(Records(run));
    };
    sink.read = [&run](int, size_t got) {
        ReadReturned(run);
        if (run.opts.idle != 0)
            InputCame(run, got, platform::Monotonic());
        if (run.opts.summary)
            NoteRead(run.summary, got, platform::Monotonic(), run.readAt.seconds);
    };
    if (run.opts.idle != 0) {
        sink.quietDue = [&run] { return SilenceDue(run); };
        sink.quiet = [&run] { RecordSilence(run); };
    }
    auto record = [&run](int stream, auto line) {
        if (run.fields.stream)
            UpdateStream(run.fields, stream);
        run.summary.lines += !run.pingSummary;
        RecordLine(run, line);
    };
    if (run.opts.stripCodes) {
        sink.line = [record](int stream, std::string_view line) { record(stream, Cleaned(line)); };
        sink.paddedLine = [record](int stream, PaddedLine line) { record(stream, Cleaned(line)); };
    } else {
        sink.line = record;
        sink.paddedLine = record;
    }
    const CRRule cr = run.opts.splitCR ? kCREnds : kCRDropped;
    CommandEnd end = RunCommand(run.opts.command, run.opts.commandLine, run.fields.stream, cr, sink, run.child);
    if (run.fields.stream && !end.stopped)
        RecordEnd(run, end);
    EndFilter(run);
    return end.code;
}

} // namespace

Run StartRun(const Options &opts)
{
    Run run;
    run.opts = opts;
    // A stream that takes no records (standard output beside an output
    // file, standard error without /E) gets a small block from the heap:
    // a large one costs a map and an unmap at every start.
    const size_t kFewLines = 4096;
    run.out = opts.outFile.empty() ? OpenStream(platform::StdOut())
                                   : OpenStream(platform::StdOut(), kFewLines);
    run.err = opts.echo ? OpenStream(platform::StdErr()) : OpenStream(platform::StdErr(), kFewLines);
    return run;
}

int Filter(Run &run)
{
    // /H keeps its seven lines, whatever else is asked for.
    if (run.opts.usage) {
        Print(run, UsageText);
        return 0;
    }
    if (run.opts.help) {
        Print(run, HelpText(platform::kHelpLineEnd));
        return 0;
    }
    if (run.opts.version) {
        Print(run, VersionText);
        return 0;
    }
    StartFilter(run);
    if (!run.opts.command.empty())
        return RecordCommand(run);
    LineInput in(InputSource(run), kCtrlZEnds, kReadSize, run.opts.splitCR ? kCREnds : kCRDropped);
    const ReadLoop writeLines = ChooseReadLoop(run);
    if (run.opts.splitCR || run.opts.stripCodes) {
        RecordTerminalInput(run, in, writeLines);
        EndFilter(run);
        return 0;
    }
    while (!AtEnd(in)) {
        // The lines that need no joining first, all at once; the rest one
        // by one.
        std::string_view lines = TakePlainLines(in);
        if (!lines.empty())
            RecordReadLines(run, writeLines, lines);
        else
            RecordJoinedLine(run, NextLine(in));
    }
    EndFilter(run);
    return 0;
}

void WriteSummary(Run &run)
{
    // Started only once the filter was: not after a help or the version.
    if (!run.opts.summary || run.summary.buckets.empty())
        return;
    RunEnd end;
    end.command = !run.opts.command.empty();
    end.known = run.child.ended;
    end.code = run.child.code;
    end.signal = run.child.signal;
    const std::string text = SummaryText(run.summary, run.opts.transforms, platform::Monotonic(), run.opts.layout,
                                         end, platform::kHelpLineEnd);
    FlushQuietly(run.err);
    platform::WriteAll(platform::StdErr(), text.data(), text.size());
}

void AbandonRun(Run &run)
{
    AbandonOutFile(run.file);
    FlushQuietly(run.out);
    platform::CloseCommandStream(run.child, kOutStream);
    platform::CloseCommandStream(run.child, kErrStream);
}
