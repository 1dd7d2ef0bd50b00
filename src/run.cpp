#include "run.h"

#include "ioerror.h"
#include "jsontext.h"
#include "lineinput.h"
#include "stamp.h"
#include "usage.h"

namespace {

OutStream &Records(Run &run)
{
    return run.outFileOpen ? run.file : run.out;
}

// Everything pending leaves before a read that may wait, so nothing sits in
// memory while the input is idle.
size_t ReadInput(Run &run, char *buf, size_t cap)
{
    Flush(run.err);
    Flush(Records(run));
    size_t got = 0;
    int err = platform::Read(platform::StdIn(), buf, cap, got);
    if (err != 0)
        RaiseIOError(err);
    if (run.stamp.layout.fraction > 0)
        run.readAt = platform::NowPrecise();
    if (run.timed) {
        run.readDoneAt = platform::Monotonic();
        run.timedSinceRead = 0;
    }
    return got;
}

void OpenOutFile(Run &run, const std::string &name)
{
    platform::Handle h;
    int err = platform::CreateOutput(name, run.opts.append, h);
    if (err != 0)
        RaiseIOError(err);
    run.file = OpenStream(h);
    run.outFileOpen = true;
}

void CloseOutFile(Run &run)
{
    run.outFileOpen = false;
    Flush(run.file);
    int err = platform::Close(run.file.handle);
    if (err != 0)
        RaiseIOError(err);
}

void Print(Run &run, std::string_view text)
{
    Put(run.out, text.data(), text.size());
    Flush(run.out);
}

// Start-up after the texts printed on request: the switches, the output
// file, then what the loop needs.
void StartFilter(Run &run)
{
    if (!run.opts.outFile.empty())
        OpenOutFile(run, run.opts.outFile);
    // Only now: a request to stop while a FIFO output still waits for its
    // reader must end the process as usual.
    platform::CatchStopRequests();
    run.stamp.layout = run.opts.layout;
    run.stamp.layout.separator = StampSeparator(platform::LocaleTimeSeparator());
    const Options &o = run.opts;
    if (o.json)
        run.stamp.layout.separator = JsonText(run.stamp.layout.separator);
    run.fields.elapsed = o.elapsed;
    run.fields.delta = o.delta;
    run.fields.digits = o.layout.fraction > 0 ? o.layout.fraction : 3;
    run.timed = o.elapsed || o.delta;
    run.extended = run.timed || o.json;
    MakeFields(run.fields, 0, 0);
    // The run starts here, with the output file open and the first read
    // next.
    if (run.timed)
        run.startedAt = run.lastLineAt = platform::Monotonic();
}

// Records with fields, or in JSON, have writers apart from the plain ones,
// which must stay as fast as they were: out of line, so that the plain
// ones are still inlined into the loop, and with no call on their common
// path, so that they save no registers.

// The fields' values for the line: those of the read that brought its end.
void TimeLine(Run &run)
{
    if (run.timedSinceRead == 2)
        return;
    run.timedSinceRead++;
    UpdateFields(run.fields, run.readDoneAt - run.startedAt, run.readDoneAt - run.lastLineAt);
    run.lastLineAt = run.readDoneAt;
}

void WriteJoinedJson(Run &run, std::string_view line, std::string_view tail);

[[gnu::noinline]] void WriteJson(Run &run, std::string_view line, std::string_view tail)
{
    if (!tail.empty())
        return WriteJoinedJson(run, line, tail);
    WriteJsonRecord(Records(run), run.stamp, run.fields, line);
}

// A JSON record's line is the text of line and tail together: a character
// that /P's cut runs through is made of bytes of both.
[[gnu::noinline]] void WriteJoinedJson(Run &run, std::string_view line, std::string_view tail)
{
    if (run.joined.capacity() > kJoinedKeep)
        std::string().swap(run.joined);
    run.joined.assign(line);
    run.joined.append(tail);
    WriteJson(run, run.joined, {});
}

[[gnu::noinline]] void WriteWithFields(Run &run, bool full, std::string_view line, std::string_view tail)
{
    if (full)
        WriteFieldRecord(Records(run), run.stamp, run.fields, run.opts.quote, line, tail);
    else
        WriteFieldContinuation(Records(run), run.fields, run.opts.quote, line, tail);
}

void WriteExtendedRecord(Run &run, bool full, std::string_view line, std::string_view tail)
{
    if (run.timed)
        TimeLine(run);
    if (run.opts.json)
        WriteJson(run, line, tail);
    else
        WriteWithFields(run, full, line, tail);
}

void WriteRecord(Run &run, std::string_view line, std::string_view tail)
{
    bool full = !run.opts.firstOnly || run.firstLine;
    run.firstLine = false;
    if (run.extended)
        WriteExtendedRecord(run, full, line, tail);
    else if (run.opts.quote && full)
        WriteQuotedRecord(Records(run), run.stamp, line, tail);
    else if (run.opts.quote)
        WriteQuotedContinuation(Records(run), line, tail);
    else if (full)
        WriteFullRecord(Records(run), run.stamp, line, tail);
    else
        WriteContinuation(Records(run), line, tail);
}

void StampLine(Run &run, std::string_view line, std::string_view tail)
{
    // A line is read whole before it is handed on, so its end came with the
    // last read: a stamp that shows the fraction takes that read's time.
    UpdateStamp(run.stamp, run.stamp.layout.fraction > 0 ? run.readAt : platform::Now());
    if (run.opts.echo) {
        std::string_view text = StampText(run.stamp);
        Put(run.err, text.data(), text.size());
        EndLine(run.err);
    }
    WriteRecord(run, line, tail);
}

} // namespace

Run StartRun(const Options &opts)
{
    Run run;
    run.opts = opts;
    run.out = OpenStream(platform::StdOut());
    run.err = OpenStream(platform::StdErr());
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
    LineInput in([&run](char *buf, size_t cap) { return ReadInput(run, buf, cap); });
    while (!AtEnd(in)) {
        std::string_view line = NextLine(in);
        std::string_view tail;
        ApplyTransforms(run.opts.transforms, line, tail);
        StampLine(run, line, tail);
    }
    if (run.outFileOpen)
        CloseOutFile(run);
    Flush(run.out);
    Flush(run.err);
    return 0;
}

void AbandonRun(Run &run)
{
    if (run.outFileOpen) {
        FlushQuietly(run.file);
        platform::Close(run.file.handle);
        run.outFileOpen = false;
    }
    FlushQuietly(run.out);
}
