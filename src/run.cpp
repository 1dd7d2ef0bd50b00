#include "run.h"

#include "ioerror.h"
#include "lineinput.h"
#include "stamp.h"
#include "usage.h"

namespace {

OutStream &Records(Run &run)
{
    return run.outFileOpen ? run.file : run.out;
}

// Everything pending leaves before a read that may wait, so nothing sits in
// memory while the input is idle; so does the room a long line took.
size_t ReadInput(Run &run, char *buf, size_t cap)
{
    Flush(run.err);
    Flush(Records(run));
    if (run.scratch.capacity() > kJoinedKeep)
        std::string().swap(run.scratch);
    size_t got = 0;
    int err = platform::Read(platform::StdIn(), buf, cap, got);
    if (err != 0)
        RaiseIOError(err);
    if (run.stamp.layout.fraction > 0)
        run.readAt = platform::NowPrecise();
    return got;
}

void OpenOutFile(Run &run, const std::string &name)
{
    platform::Handle h;
    int err = platform::CreateOutput(name, SwitchPresent(run.args, 'A'), h);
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
    run.echoStamp = SwitchPresent(run.args, 'E');
    run.firstOnly = SwitchPresent(run.args, 'F');
    run.quote = SwitchPresent(run.args, 'Q');
    if (PlainParamCount(run.args) >= 1)
        OpenOutFile(run, PlainParam(run.args, 1));
    // Only now: a request to stop while a FIFO output still waits for its
    // reader must end the process as usual.
    platform::CatchStopRequests();
    run.stamp.layout = ReadStampLayout(run.args);
    run.stamp.layout.separator = StampSeparator(platform::LocaleTimeSeparator());
    run.transforms = ReadTransforms(run.args);
}

void WriteRecord(Run &run, std::string_view line)
{
    bool full = !run.firstOnly || run.firstLine;
    run.firstLine = false;
    if (run.quote && full)
        WriteQuotedRecord(Records(run), run.stamp, line);
    else if (run.quote)
        WriteQuotedContinuation(Records(run), line);
    else if (full)
        WriteFullRecord(Records(run), run.stamp, line);
    else
        WriteContinuation(Records(run), line);
}

void StampLine(Run &run, std::string_view line)
{
    // A line is read whole before it is handed on, so its end came with the
    // last read: a stamp that shows the fraction takes that read's time.
    UpdateStamp(run.stamp, run.stamp.layout.fraction > 0 ? run.readAt : platform::Now());
    if (run.echoStamp) {
        std::string_view text = StampText(run.stamp);
        Put(run.err, text.data(), text.size());
        EndLine(run.err);
    }
    WriteRecord(run, line);
}

} // namespace

Run StartRun(const ArgList &args)
{
    Run run;
    run.args = args;
    run.out = OpenStream(platform::StdOut());
    run.err = OpenStream(platform::StdErr());
    return run;
}

int Filter(Run &run)
{
    // /H keeps its seven lines, whatever else is asked for.
    if (SwitchPresent(run.args, 'H')) {
        Print(run, UsageText);
        return 0;
    }
    if (SwitchPresent(run.args, '?') || LongSwitchPresent(run.args, "help")) {
        Print(run, HelpText(platform::kHelpLineEnd));
        return 0;
    }
    if (LongSwitchPresent(run.args, "version")) {
        Print(run, VersionText);
        return 0;
    }
    StartFilter(run);
    LineInput in([&run](char *buf, size_t cap) { return ReadInput(run, buf, cap); });
    while (!AtEnd(in)) {
        std::string_view line = NextLine(in);
        ApplyTransforms(run.transforms, line, run.scratch);
        StampLine(run, line);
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
