#include "run.h"

#include "command.h"
#include "ioerror.h"
#include "jsontext.h"
#include "lineinput.h"
#include "stamp.h"
#include "usage.h"

namespace {

OutStream &Records(Run &run)
{
    return run.file.open ? run.file.stream : run.out;
}

// Right after the stamp is brought to the clock. Without /N it costs the
// test of a flag; with it, the names are compared once a second.
inline void FollowTheStamp(Run &run)
{
    if (run.opts.rotate && run.stamp.second != run.file.nameSecond)
        FollowTheName(run.file, run.stamp.fileName, run.stamp.second);
}

// The clocks read once a read, as it returns: the instant of every line
// whose end it brought.
void ReadReturned(Run &run)
{
    run.readAt = run.stamp.layout.fraction > 0 ? platform::NowPrecise() : platform::Now();
    if (run.timed) {
        run.readDoneAt = platform::Monotonic();
        run.timedSinceRead = 0;
    }
}

// Everything pending leaves before a read that may wait, so nothing sits in
// memory while the input is idle; so does the room a long line took.
size_t ReadInput(Run &run, char *buf, size_t cap)
{
    // The room first: once the records are out, a reader may look.
    if (run.scratch.capacity() > kJoinedKeep)
        std::string().swap(run.scratch);
    Flush(run.err);
    Flush(Records(run));
    size_t got = 0;
    int err = platform::Read(platform::StdIn(), buf, cap, got);
    if (err != 0)
        RaiseIOError(err);
    ReadReturned(run);
    return got;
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
    run.stamp.layout = run.opts.layout;
    run.stamp.layout.separator = StampSeparator(platform::LocaleTimeSeparator());
    if (run.opts.json)
        run.stamp.layout.separator = JsonText(run.stamp.layout.separator);
    if (run.opts.rotate) {
        // The file the start time names, as the file named is without /N.
        run.stamp.namePattern = run.opts.outFile;
        MakeStamp(run.stamp, platform::Now().seconds);
        OpenOutFile(run.file, run.stamp.fileName, run.opts.append, true);
    } else if (!run.opts.outFile.empty()) {
        OpenOutFile(run.file, run.opts.outFile, run.opts.append, false);
    }
    // Only now: a request to stop while a FIFO output still waits for its
    // reader must end the process as usual.
    platform::CatchStopRequests(!run.opts.command.empty());
    const Options &o = run.opts;
    run.fields.elapsed = o.elapsed;
    run.fields.delta = o.delta;
    run.fields.digits = o.layout.fraction > 0 ? o.layout.fraction : 3;
    run.fields.stream = o.stream && !o.command.empty();
    run.timed = o.elapsed || o.delta;
    run.extended = run.timed || o.json || run.fields.stream;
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

[[gnu::noinline]] void WriteJson(Run &run, std::string_view line)
{
    PutJsonRecordInPlace(Records(run), run.stamp, run.fields, line);
}

[[gnu::noinline]] void WriteWithFields(Run &run, bool full, std::string_view line, bool inPlace)
{
    if (full)
        WriteFieldRecord(Records(run), run.stamp, run.fields, run.opts.quote, line, inPlace);
    else
        WriteFieldContinuation(Records(run), run.fields, run.opts.quote, line);
}

void WriteExtendedRecord(Run &run, bool full, std::string_view line, bool inPlace)
{
    if (run.timed)
        TimeLine(run);
    if (run.opts.json)
        WriteJson(run, line);
    else
        WriteWithFields(run, full, line, inPlace);
}

// inPlace: the line lies in the read buffer, which may be read past it.
// kExtended: the records have fields or are JSON; chosen once a run, so
// that the other records' loop tests nothing for them.
template <bool kExtended>
void WriteRecord(Run &run, std::string_view line, bool inPlace)
{
    bool full = !run.opts.firstOnly || run.firstLine;
    run.firstLine = false;
    if constexpr (kExtended)
        return WriteExtendedRecord(run, full, line, inPlace);
    // What /Q has nothing to double in is the plain record.
    if (inPlace && (!run.opts.quote || !HasQuote(line))) {
        if (full)
            PutRecordInPlace(Records(run), run.stamp.prefix, run.stamp.prefixLen, line);
        else if (run.opts.quote)
            PutRecordInPlace(Records(run), kEmptyField, 4, line);
        else
            PutRecordInPlace(Records(run), kIndent, 6, line);
        return;
    }
    if (run.opts.quote && full)
        WriteQuotedRecord(Records(run), run.stamp, line);
    else if (run.opts.quote)
        WriteQuotedContinuation(Records(run), line);
    else if (full)
        WriteFullRecord(Records(run), run.stamp, line);
    else
        WriteContinuation(Records(run), line);
}

// Switches that change no line and write no other layout: the lines of a
// read then go out in one pass. A handle that takes each line as it ends
// keeps the record at a time.
bool PlainRecords(const Run &run)
{
    const Options &o = run.opts;
    const Transforms &tf = o.transforms;
    return !o.echo && !o.firstOnly && !o.quote && !tf.pick && !tf.trim && !tf.ping && !tf.rtt &&
           !run.extended && !Records(const_cast<Run &>(run)).eachLine;
}

// The same for records with fields or in JSON, where /F and /Q leave JSON
// records as they are.
bool PlainExtendedRecords(const Run &run)
{
    const Options &o = run.opts;
    const Transforms &tf = o.transforms;
    return !o.echo && (o.json || (!o.firstOnly && !o.quote)) && !tf.pick && !tf.trim && !tf.ping &&
           !tf.rtt && run.extended && !Records(const_cast<Run &>(run)).eachLine;
}

// Those lines of a read, in one pass, out of line: the plain loop stays as
// it was.
[[gnu::noinline]] void WriteExtendedLines(Run &run, std::string_view lines)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    OutStream &out = Records(run);
    ForEachLine(lines, [&run, &out](std::string_view line) {
        if (run.timed)
            TimeLine(run);
        if (run.opts.json)
            PutJsonRecordInPlace(out, run.stamp, run.fields, line);
        else
            PutFieldRecordInPlace(out, run.stamp, run.fields, line);
    });
}

// The record of a line, the stamp already brought to its read.
template <bool kExtended>
void RecordLine(Run &run, std::string_view line, bool inPlace)
{
    if (run.opts.echo) {
        std::string_view text = StampText(run.stamp);
        Put(run.err, text.data(), text.size());
        EndLine(run.err);
    }
    WriteRecord<kExtended>(run, line, inPlace);
}

template <bool kExtended>
void StampLine(Run &run, std::string_view line, bool inPlace)
{
    // A line is read whole before it is handed on, so its end came with the
    // last read: every line of a read takes that read's time.
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    RecordLine<kExtended>(run, line, inPlace);
}

// A line of the read buffer keeps what is left of it there; a joined one,
// and what /P joined in scratch, may not be read past its end.
template <bool kExtended>
void HandLine(Run &run, std::string_view line, bool inReadBuffer)
{
    const bool inLine = ApplyTransforms(run.opts.transforms, line, run.scratch);
    StampLine<kExtended>(run, line, inReadBuffer && inLine);
}

// The record of a line as a transform kept it, the stamp brought to the
// read: inLine, the line kept lies in the read buffer. /Q doubles nothing
// in most lines, and /P joins pieces in scratch only in lines of over a
// kilobyte.
inline void PutKeptRecord(Run &run, OutStream &out, std::string_view line, bool inLine)
{
    const Stamp &stamp = run.stamp;
    if (run.opts.echo) {
        Put(run.err, stamp.prefix + 1, stamp.prefixLen - 4);
        EndLine(run.err);
    }
    if (run.opts.quote && (inLine ? HasQuoteInPlace(line) : HasQuote(line)))
        WriteQuotedRecord(out, stamp, line);
    else if (inLine)
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    else
        WriteFullRecord(out, stamp, line);
}

// The lines of a read with every line a full record of the plain layout,
// whatever keep (a transform: true when the line kept is in the read
// buffer) leaves of each, in one pass. A loop for each transform, with its
// code inlined: the tests of the others would cost /T a third of its time.
template <typename Keep>
void WriteLineRecords(Run &run, std::string_view lines, Keep keep)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    OutStream &out = Records(run);
    ForEachLine(lines, [&](std::string_view line) {
        const bool inLine = keep(line);
        PutKeptRecord(run, out, line, inLine);
    });
}

// The same for a transform that looks for a word in each line: keep is
// given where the word may first stand, found with the line's end.
template <size_t N, typename Keep>
void WriteLineRecordsByWord(Run &run, std::string_view lines, const char (&word)[N], Keep keep)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    OutStream &out = Records(run);
    ForEachLineWithWord(lines, word, [&](std::string_view line, size_t place) {
        const bool inLine = keep(line, place);
        PutKeptRecord(run, out, line, inLine);
    });
}

// The loop for the transforms asked for.
[[gnu::noinline]] void WriteTransformedLines(Run &run, std::string_view lines)
{
    const Transforms &tf = run.opts.transforms;
    const int count = tf.pick + tf.trim + tf.ping + tf.rtt;
    if (count == 0)
        return WriteLineRecords(run, lines, [](std::string_view &) { return true; });
    if (count > 1)
        return WriteLineRecords(run, lines, [&run, &tf](std::string_view &line) {
            return ApplyTransforms(tf, line, run.scratch);
        });
    if (tf.pick)
        return WriteLineRecords(run, lines, [n = tf.pickIndex](std::string_view &line) {
            PickTokenInPlace(n, line);
            return true;
        });
    if (tf.trim)
        return WriteLineRecords(run, lines, [n = tf.trimCount](std::string_view &line) {
            TrimFront(n, line);
            return true;
        });
    if (tf.ping)
        return WriteLineRecordsByWord(run, lines, "time", [&run](std::string_view &line, size_t place) {
            return PingTimeAt(line, place, run.scratch);
        });
    WriteLineRecordsByWord(run, lines, "ms", [](std::string_view &line, size_t place) {
        RoundTripTimeAt(line, place);
        return true;
    });
}

void EndFilter(Run &run)
{
    if (run.file.open)
        CloseOutFile(run.file);
    Flush(run.out);
    Flush(run.err);
    // Records sent to a file by the shell (> log.csv) are stored too.
    int err = run.opts.outFile.empty() ? platform::Sync(run.out.handle) : 0;
    if (err != 0)
        RaiseIOError(err);
}

// With /O, the record of the command's end, at the instant it was seen: its
// line is ours, and no transform touches it.
void RecordEnd(Run &run, const CommandEnd &end)
{
    ReadReturned(run);
    UpdateStream(run.fields, kStreamEnd);
    const std::string line = end.signal != 0 ? "signal " + std::to_string(end.signal)
                                             : "exit " + std::to_string(end.code);
    StampLine<true>(run, line, false);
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
    };
    sink.flush = [&run] {
        Flush(run.err);
        Flush(Records(run));
    };
    sink.read = [&run](int) { ReadReturned(run); };
    sink.line = [&run](int stream, std::string_view line, bool inReadBuffer) {
        if (!run.extended)
            return HandLine<false>(run, line, inReadBuffer);
        if (run.fields.stream)
            UpdateStream(run.fields, stream);
        HandLine<true>(run, line, inReadBuffer);
    };
    CommandEnd end = RunCommand(run.opts.command, run.opts.commandLine, sink, run.child);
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
    if (!run.opts.command.empty())
        return RecordCommand(run);
    LineInput in([&run](char *buf, size_t cap) { return ReadInput(run, buf, cap); });
    const bool plain = PlainRecords(run);
    const bool plainExtended = PlainExtendedRecords(run);
    while (!AtEnd(in)) {
        // The lines that need no joining first, all at once; the rest one
        // by one.
        std::string_view lines = TakePlainLines(in);
        if (lines.empty() && run.extended) {
            HandLine<true>(run, NextLine(in), false);
        } else if (lines.empty()) {
            HandLine<false>(run, NextLine(in), false);
        } else if (plain) {
            UpdateStamp(run.stamp, run.readAt);
            FollowTheStamp(run);
            OutStream &out = Records(run);
            const Stamp &stamp = run.stamp;
            ForEachLine(lines, [&out, &stamp](std::string_view line) {
                PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
            });
        } else if (plainExtended) {
            WriteExtendedLines(run, lines);
        } else if (run.extended) {
            ForEachLine(lines, [&run](std::string_view line) { HandLine<true>(run, line, true); });
        } else if (run.opts.firstOnly || Records(run).eachLine) {
            // Every line of the read shares its stamp.
            UpdateStamp(run.stamp, run.readAt);
            FollowTheStamp(run);
            ForEachLine(lines, [&run](std::string_view line) {
                const bool inLine = ApplyTransforms(run.opts.transforms, line, run.scratch);
                RecordLine<false>(run, line, inLine);
            });
        } else {
            WriteTransformedLines(run, lines);
        }
    }
    EndFilter(run);
    return 0;
}

void AbandonRun(Run &run)
{
    AbandonOutFile(run.file);
    FlushQuietly(run.out);
    platform::CloseCommandStream(run.child, kOutStream);
    platform::CloseCommandStream(run.child, kErrStream);
}
