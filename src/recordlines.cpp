#include "recordlines.h"

#include "lineinput.h"

namespace {

// ---- a line at a time ----------------------------------------------------

// Records with fields, or in JSON, have writers apart from the plain ones,
// so that a plain record pays nothing for them: out of line, so that the
// plain ones are still inlined into the loop, and with no call on their
// common path, so that they save no registers.

[[gnu::noinline]] void WriteJson(Run &run, std::string_view line)
{
    PutJsonRecordInPlace(Records(run), run.stamp, run.fields, line);
}

[[gnu::noinline]] void WriteWithFields(Run &run, bool full, std::string_view line, bool padded)
{
    if (full)
        WriteFieldRecord(Records(run), run.stamp, run.fields, run.opts.quote, line, padded);
    else
        WriteFieldContinuation(Records(run), run.fields, run.opts.quote, line);
}

void WriteExtendedRecord(Run &run, bool full, std::string_view line, bool padded)
{
    if (run.timed)
        TimeLine(run);
    if (run.layout == Layout::kJson)
        WriteJson(run, line);
    else
        WriteWithFields(run, full, line, padded);
}

// The record of a line in the run's layout, the stamp brought to its read.
// kExtended: the layout has fields or is JSON; a template, so that the
// plain records' path tests nothing for them.
template <bool kExtended>
void WriteRecord(Run &run, std::string_view line, bool padded)
{
    EchoStamp(run);
    bool full = !run.opts.firstOnly || run.firstLine;
    run.firstLine = false;
    if constexpr (kExtended)
        return WriteExtendedRecord(run, full, line, padded);
    // What /Q has nothing to double in is the plain record.
    if (padded && (!run.opts.quote || !HasQuote(line))) {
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

// ---- a read at a time ------------------------------------------------------

// Every loop below brings the stamp to the read once, then walks the
// read's lines from their LF masks, with its layout's writer inlined.

// The plain records.
void WritePlainLines(Run &run, std::string_view lines)
{
    StampTheRead(run);
    OutStream &out = Records(run);
    const Stamp &stamp = run.stamp;
    ForEachLine(lines, [&out, &stamp](std::string_view line) {
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    });
}

// The JSON records. Their head is made once for the read, and again
// wherever the fields take new values: only at the first two lines of a
// read.
void WriteJsonLines(Run &run, OutStream &out, std::string_view lines)
{
    MakeJsonHead(run.jsonHead, run.stamp, run.fields);
    ForEachLine(lines, [&run, &out](std::string_view line) {
        if (run.timed && TimeLine(run))
            MakeJsonHead(run.jsonHead, run.stamp, run.fields);
        PutJsonLineInPlace(out, run.jsonHead, line);
    });
}

// The records with fields or in JSON, out of line: the plain loop's
// function then holds none of their code and keeps its registers.
[[gnu::noinline]] void WriteExtendedLines(Run &run, std::string_view lines)
{
    StampTheRead(run);
    OutStream &out = Records(run);
    if (run.layout == Layout::kJson)
        return WriteJsonLines(run, out, lines);
    ForEachLine(lines, [&run, &out](std::string_view line) {
        if (run.timed)
            TimeLine(run);
        PutFieldRecordInPlace(out, run.stamp, run.fields, line);
    });
}

// Any layout and switches, a record at a time. Flattened: the writer
// inlined into the loop saves a call a line, a thirtieth of /F's time.
template <bool kExtended>
[[gnu::flatten]] void WriteEachLine(Run &run, std::string_view lines)
{
    StampTheRead(run);
    ForEachLine(lines, [&run](std::string_view line) {
        const bool kept = ApplyTransforms(run.opts.transforms, line, run.scratch);
        WriteRecord<kExtended>(run, line, kept);
    });
}

// The record of a line as a transform kept it, the stamp brought to the
// read: padded, the line kept lies in the read buffer. /Q doubles nothing
// in most lines, and /P joins pieces in scratch only in lines of over a
// kilobyte.
inline void PutKeptRecord(Run &run, OutStream &out, std::string_view line, bool padded)
{
    const Stamp &stamp = run.stamp;
    EchoStamp(run);
    if (run.opts.quote && (padded ? HasQuoteInPlace(line) : HasQuote(line)))
        WriteQuotedRecord(out, stamp, line);
    else if (padded)
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    else
        WriteFullRecord(out, stamp, line);
}

// The same without /E and /Q: the record alone, with no test of theirs.
inline void PutRecordOnly(const Stamp &stamp, OutStream &out, std::string_view line, bool padded)
{
    if (padded)
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    else
        WriteFullRecord(out, stamp, line);
}

// The plain records with what keep (a transform: true when the line kept
// is in the read buffer) leaves of each line. A loop for each transform,
// with its code inlined: the tests of the others would cost /T a third of
// its time. Each loop a function of its own: inlined into the one that
// chooses among them, a loop keeps fewer of its values in registers.
template <typename Keep>
[[gnu::noinline]] void WriteKeptLines(Run &run, std::string_view lines, Keep keep)
{
    StampTheRead(run);
    OutStream &out = Records(run);
    if (!run.opts.echo && !run.opts.quote)
        return ForEachLine(lines, [&](std::string_view line) {
            const bool padded = keep(line);
            PutRecordOnly(run.stamp, out, line, padded);
        });
    ForEachLine(lines, [&](std::string_view line) {
        const bool padded = keep(line);
        PutKeptRecord(run, out, line, padded);
    });
}

// The same for a transform that looks for a word in each line: keep is
// given where the word may first stand, found with the line's end.
template <size_t N, typename Keep>
[[gnu::noinline]] void WriteKeptLinesByWord(Run &run, std::string_view lines, const char (&word)[N], Keep keep)
{
    StampTheRead(run);
    OutStream &out = Records(run);
    ForEachLineWithWord(lines, word, [&](std::string_view line, size_t place) {
        const bool padded = keep(line, place);
        PutKeptRecord(run, out, line, padded);
    });
}

// The plain records, with the transforms asked for.
[[gnu::noinline]] void WriteTransformedLines(Run &run, std::string_view lines)
{
    const Transforms &tf = run.opts.transforms;
    const int count = tf.pick + tf.trim + tf.ping + tf.rtt;
    if (count == 0)
        return WriteKeptLines(run, lines, [](std::string_view &) { return true; });
    if (count > 1)
        return WriteKeptLines(run, lines, [&run, &tf](std::string_view &line) {
            return ApplyTransforms(tf, line, run.scratch);
        });
    if (tf.pick)
        return WriteKeptLines(run, lines, [n = tf.pickIndex](std::string_view &line) {
            PickTokenInPlace(n, line);
            return true;
        });
    if (tf.trim)
        return WriteKeptLines(run, lines, [n = tf.trimCount](std::string_view &line) {
            TrimFront(n, line);
            return true;
        });
    if (tf.ping)
        return WriteKeptLinesByWord(run, lines, "time", [&run](std::string_view &line, size_t place) {
            return PingTimeAt(line, place, run.scratch);
        });
    WriteKeptLinesByWord(run, lines, "ms", [](std::string_view &line, size_t place) {
        RoundTripTimeAt(line, place);
        return true;
    });
}

} // namespace

// The one place a loop is chosen. A layout's own loop writes only what
// every record of it takes the same way; anything else (a line switch, /E,
// /F or /Q where the layout has a writer of its own for them) goes a
// record at a time. A handle that takes each line as it ends is handed
// each record at once.
ReadLoop ChooseReadLoop(Run &run)
{
    const Options &o = run.opts;
    const bool changed = ChangesLines(o.transforms) || o.echo;
    const bool eachLine = Records(run).eachLine;
    switch (run.layout) {
    case Layout::kPlain:
        if (eachLine || o.firstOnly)
            return WriteEachLine<false>;
        return changed || o.quote ? WriteTransformedLines : WritePlainLines;
    case Layout::kFields:
        return eachLine || changed || o.firstOnly || o.quote ? WriteEachLine<true> : WriteExtendedLines;
    case Layout::kJson:
        // /F and /Q leave JSON records as they are.
        return eachLine || changed ? WriteEachLine<true> : WriteExtendedLines;
    }
    return WriteEachLine<true>;
}

void RecordLine(Run &run, std::string_view line, bool padded)
{
    const bool kept = ApplyTransforms(run.opts.transforms, line, run.scratch);
    // A line is read whole before it is handed on, so its end came with
    // the last read: every line of a read takes that read's time.
    StampTheRead(run);
    if (run.layout == Layout::kPlain)
        WriteRecord<false>(run, line, padded && kept);
    else
        WriteRecord<true>(run, line, padded && kept);
}

void RecordOwnLine(Run &run, std::string_view line)
{
    StampTheRead(run);
    WriteRecord<true>(run, line, false);
}
