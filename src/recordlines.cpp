#include "recordlines.h"

#include <type_traits>

#include "lineinput.h"
#include "linewalk.h"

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

template <typename Line>
[[gnu::noinline]] void WriteWithFields(Run &run, bool full, Line line)
{
    if (full)
        WriteFieldRecord(Records(run), run.stamp, run.fields, run.opts.quote, line);
    else
        WriteFieldContinuation(Records(run), run.fields, run.opts.quote, line);
}

template <typename Line>
void WriteExtendedRecord(Run &run, bool full, Line line)
{
    if (run.timed)
        TimeLine(run);
    if (run.layout == Layout::kJson)
        WriteJson(run, line);
    else
        WriteWithFields(run, full, line);
}

// The record of a line in the run's layout, the stamp brought to its read:
// a padded line (Line a PaddedLine) built in place where it can be, any
// other piecewise. kExtended: the layout has fields or is JSON; a
// template, so that the plain records' path tests nothing for them.
template <bool kExtended, typename Line>
void WriteRecord(Run &run, Line line)
{
    EchoStamp(run);
    bool full = !run.opts.firstOnly || run.firstLine;
    run.firstLine = false;
    if constexpr (kExtended)
        return WriteExtendedRecord(run, full, line);
    // What /Q has nothing to double in is the plain record.
    if constexpr (std::is_same_v<Line, PaddedLine>) {
        if (!run.opts.quote || !HasQuote(line.text)) {
            if (full)
                PutRecord(Records(run), run.stamp.prefix, run.stamp.prefixLen, line);
            else if (run.opts.quote)
                PutRecord(Records(run), kEmptyField, 4, line);
            else
                PutRecord(Records(run), kIndent, 6, line);
            return;
        }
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
    ForEachLine(lines, [&out, &stamp](PaddedLine line) {
        PutRecord(out, stamp.prefix, stamp.prefixLen, line);
    });
}

// The JSON records. Their head is made once for the read, and again
// wherever the fields take new values: only at the first two lines of a
// read.
void WriteJsonLines(Run &run, OutStream &out, std::string_view lines)
{
    MakeJsonHead(run.jsonHead, run.stamp, run.fields);
    ForEachLine(lines, [&run, &out](PaddedLine line) {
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
    ForEachLine(lines, [&run, &out](PaddedLine line) {
        if (run.timed)
            TimeLine(run);
        PutFieldRecord(out, run.stamp, run.fields, line);
    });
}

// Any layout and switches, a record at a time. Flattened: the writer
// inlined into the loop saves a call a line, a thirtieth of /F's time.
// kSummed: each line goes by the summary for its round-trip time (/M with
// /R or /P).
template <bool kExtended, bool kSummed = false>
[[gnu::flatten]] void WriteEachLine(Run &run, std::string_view lines)
{
    StampTheRead(run);
    ForEachLine(lines, [&run](PaddedLine line) {
        std::string_view kept = line;
        const bool padded = ApplyTransforms(run.opts.transforms, kept, run.scratch);
        if constexpr (kSummed)
            NoteLine(run.summary, run.opts.transforms, line, kept);
        if (padded)
            WriteRecord<kExtended>(run, PaddedLine{kept});
        else
            WriteRecord<kExtended>(run, kept);
    });
}

// The full record of a line, a padded one built in place where it can be.
inline void PutFullRecord(OutStream &out, const Stamp &stamp, PaddedLine line)
{
    PutRecord(out, stamp.prefix, stamp.prefixLen, line);
}

inline void PutFullRecord(OutStream &out, const Stamp &stamp, std::string_view line)
{
    WriteFullRecord(out, stamp, line);
}

// The record of a line as a transform kept it, the stamp brought to the
// read. /Q doubles nothing in most lines, and /P joins pieces in scratch
// (a line that is not padded) only in lines of over a kilobyte.
template <typename Line>
inline void PutKeptRecord(Run &run, OutStream &out, Line line)
{
    const Stamp &stamp = run.stamp;
    EchoStamp(run);
    if (run.opts.quote && HasQuote(line))
        WriteQuotedRecord(out, stamp, line);
    else
        PutFullRecord(out, stamp, line);
}

// A line that keep left in the read buffer (its answer true) is padded.
template <typename Put>
inline void PutAsKept(bool padded, std::string_view line, Put put)
{
    if (padded)
        put(PaddedLine{line});
    else
        put(line);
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
    // Without /E and /Q: the record alone, with no test of theirs.
    if (!run.opts.echo && !run.opts.quote)
        return ForEachLine(lines, [&](PaddedLine line) {
            std::string_view kept = line;
            PutAsKept(keep(kept), kept, [&](auto l) { PutFullRecord(out, run.stamp, l); });
        });
    ForEachLine(lines, [&](PaddedLine line) {
        std::string_view kept = line;
        PutAsKept(keep(kept), kept, [&](auto l) { PutKeptRecord(run, out, l); });
    });
}

// The record of a line's token for the walk with AVX2: a function object
// rather than a lambda, so that its call can be compiled for AVX2 too.
struct PutTokenWide {
    OutStream &out;
    const Stamp &stamp;
    int32_t n;          // 1 or more
    uint64_t nth;       // NthStart(n)

    WIDE_SCANS void operator()(PaddedLine token) const
    {
        PickTokenWide(n, nth, token);
        PutFullRecord(out, stamp, token);
    }
};

// The plain records of /X's tokens; kWide: the walk with AVX2.
template <bool kWide>
[[gnu::noinline]] void WriteTokens(Run &run, std::string_view lines)
{
    const int32_t n = run.opts.transforms.pickIndex;
    auto keep = [n](std::string_view &line) {
        PaddedLine token{line};
        PickToken(n, token);
        line = token;
        return true;
    };
    if (run.opts.echo || run.opts.quote)
        return WriteKeptLines(run, lines, keep);
    StampTheRead(run);
    OutStream &out = Records(run);
    if (!kWide || n < 1)
        return ForEachLine(lines, [&](PaddedLine token) {
            PickToken(n, token);
            PutFullRecord(out, run.stamp, token);
        });
    ForEachLineWide(lines, PutTokenWide{out, run.stamp, n, NthStart(n)});
}

// The same for a transform that looks for a word in each line: keep is
// given where the word may first stand, found with the line's end; kWide:
// the walk with AVX2.
template <bool kWide, size_t N, typename Keep>
[[gnu::noinline]] void WriteKeptLinesByWord(Run &run, std::string_view lines, const char (&word)[N], Keep keep)
{
    StampTheRead(run);
    OutStream &out = Records(run);
    // Without /E and /Q: the record alone, with no test of theirs.
    if (!run.opts.echo && !run.opts.quote) {
        auto put = [&](PaddedLine line, size_t place) {
            std::string_view kept = line;
            PutAsKept(keep(kept, place), kept, [&](auto l) { PutFullRecord(out, run.stamp, l); });
        };
        return kWide ? ForEachLineWithWordWide(lines, word, put) : ForEachLineWithWord(lines, word, put);
    }
    auto put = [&](PaddedLine line, size_t place) {
        std::string_view kept = line;
        PutAsKept(keep(kept, place), kept, [&](auto l) { PutKeptRecord(run, out, l); });
    };
    kWide ? ForEachLineWithWordWide(lines, word, put) : ForEachLineWithWord(lines, word, put);
}

// The plain records, with the transforms asked for; kWide: /X, /P and /R
// alone walk the lines with AVX2. kSummed: the summary notes each line
// as it was and as it was kept, from inside the walk (/M with /R or /P).
template <bool kWide, bool kSummed = false>
[[gnu::noinline]] void WriteTransformedLines(Run &run, std::string_view lines)
{
    const Transforms &tf = run.opts.transforms;
    const int count = tf.pick + tf.trim + tf.ping + tf.rtt;
    if (kSummed && count > 1)
        return WriteKeptLines(run, lines, [&run, &tf](std::string_view &line) {
            const std::string_view whole = line;
            const bool padded = ApplyTransforms(tf, line, run.scratch);
            NoteLine(run.summary, tf, whole, line);
            return padded;
        });
    if (kSummed && tf.ping)
        return WriteKeptLinesByWord<kWide>(run, lines, "time", [&run, &tf](std::string_view &line, size_t place) {
            const PaddedLine whole{line};
            const bool padded = PingTimeAt(line, place, run.scratch);
            NoteKeptLine(run.summary, tf, whole, line);
            return padded;
        });
    if (kSummed)
        return WriteKeptLinesByWord<kWide>(run, lines, "ms", [&run, &tf](std::string_view &line, size_t place) {
            const PaddedLine whole{line};
            PaddedLine time{line};
            RoundTripTimeAt(time, place);
            line = time;
            NoteKeptLine(run.summary, tf, whole, line);
            return true;
        });
    if (count == 0)
        return WriteKeptLines(run, lines, [](std::string_view &) { return true; });
    if (count > 1)
        return WriteKeptLines(run, lines, [&run, &tf](std::string_view &line) {
            return ApplyTransforms(tf, line, run.scratch);
        });
    if (tf.pick)
        return WriteTokens<kWide>(run, lines);
    if (tf.trim)
        return WriteKeptLines(run, lines, [n = tf.trimCount](std::string_view &line) {
            TrimFront(n, line);
            return true;
        });
    if (tf.ping)
        return WriteKeptLinesByWord<kWide>(run, lines, "time", [&run](std::string_view &line, size_t place) {
            return PingTimeAt(line, place, run.scratch);
        });
    WriteKeptLinesByWord<kWide>(run, lines, "ms", [](std::string_view &line, size_t place) {
        PaddedLine time{line};
        RoundTripTimeAt(time, place);
        line = time;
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
    // The summary looks at each line for its round-trip time: in the walk
    // of the plain records, in a loop of their own, so that the loops of
    // /R and /P alone stay as they are without it; a record at a time in
    // the other layouts.
    const bool summed = run.pingSummary;
    if (summed && run.layout != Layout::kPlain)
        return WriteEachLine<true, true>;
    switch (run.layout) {
    case Layout::kPlain:
        if (eachLine || o.firstOnly)
            return summed ? WriteEachLine<false, true> : WriteEachLine<false>;
        if (!changed && !o.quote)
            return WritePlainLines;
        // Only a walk that looks for more than the LFs gains by AVX2, and
        // only those ask whether the processor has it.
        if ((o.transforms.pick || o.transforms.ping || o.transforms.rtt) && HasWideScans())
            return summed ? WriteTransformedLines<true, true> : WriteTransformedLines<true>;
        return summed ? WriteTransformedLines<false, true> : WriteTransformedLines<false>;
    case Layout::kFields:
        return eachLine || changed || o.firstOnly || o.quote ? WriteEachLine<true> : WriteExtendedLines;
    case Layout::kJson:
        // /F and /Q leave JSON records as they are.
        return eachLine || changed ? WriteEachLine<true> : WriteExtendedLines;
    }
    return WriteEachLine<true>;
}

namespace {

// The record of a line, transformed, in the run's layout.
template <typename Line>
void WriteLayoutRecord(Run &run, Line line)
{
    if (run.layout == Layout::kPlain)
        WriteRecord<false>(run, line);
    else
        WriteRecord<true>(run, line);
}

} // namespace

// A line is read whole before it is handed on, so its end came with the
// last read: every line of a read takes that read's time.
void RecordLine(Run &run, std::string_view line)
{
    const std::string_view whole = line;
    ApplyTransforms(run.opts.transforms, line, run.scratch);
    if (run.pingSummary)
        NoteLine(run.summary, run.opts.transforms, whole, line);
    StampTheRead(run);
    WriteLayoutRecord(run, line);
}

void RecordLine(Run &run, PaddedLine line)
{
    std::string_view kept = line;
    const bool padded = ApplyTransforms(run.opts.transforms, kept, run.scratch);
    if (run.pingSummary)
        NoteLine(run.summary, run.opts.transforms, line, kept);
    StampTheRead(run);
    PutAsKept(padded, kept, [&run](auto l) { WriteLayoutRecord(run, l); });
}

void RecordOwnLine(Run &run, std::string_view line)
{
    StampTheRead(run);
    WriteRecord<true>(run, line);
}
