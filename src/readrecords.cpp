#include "readrecords.h"

#include "lineinput.h"
#include "linerecord.h"

namespace {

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

// The plain records, inlined into the walk over the read's LFs.
void WritePlainLines(Run &run, std::string_view lines)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    OutStream &out = Records(run);
    const Stamp &stamp = run.stamp;
    ForEachLine(lines, [&out, &stamp](std::string_view line) {
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    });
}

// The JSON records of a read's lines. Their head is made once for the
// read, and again wherever the fields take new values: only at the first
// two lines of a read.
void WriteJsonLines(Run &run, OutStream &out, std::string_view lines)
{
    MakeJsonHead(run.jsonHead, run.stamp, run.fields);
    ForEachLine(lines, [&run, &out](std::string_view line) {
        if (run.timed && TimeLine(run))
            MakeJsonHead(run.jsonHead, run.stamp, run.fields);
        PutJsonLineInPlace(out, run.jsonHead, line);
    });
}

// Those lines of a read, in one pass, out of line: the plain loop's
// function then holds none of their code and keeps its registers.
[[gnu::noinline]] void WriteExtendedLines(Run &run, std::string_view lines)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    OutStream &out = Records(run);
    if (run.opts.json)
        return WriteJsonLines(run, out, lines);
    ForEachLine(lines, [&run, &out](std::string_view line) {
        if (run.timed)
            TimeLine(run);
        PutFieldRecordInPlace(out, run.stamp, run.fields, line);
    });
}

// A record at a time, every line of the read with its stamp.
void WriteOneByOne(Run &run, std::string_view lines)
{
    UpdateStamp(run.stamp, run.readAt);
    FollowTheStamp(run);
    ForEachLine(lines, [&run](std::string_view line) {
        const bool inLine = ApplyTransforms(run.opts.transforms, line, run.scratch);
        RecordLine<false>(run, line, inLine);
    });
}

// The record of a line as a transform kept it, the stamp brought to the
// read: inLine, the line kept lies in the read buffer. /Q doubles nothing
// in most lines, and /P joins pieces in scratch only in lines of over a
// kilobyte.
inline void PutKeptRecord(Run &run, OutStream &out, std::string_view line, bool inLine)
{
    const Stamp &stamp = run.stamp;
    if (run.opts.echo) {
        const std::string_view text = StampText(stamp);
        Put(run.err, text.data(), text.size());
        EndLine(run.err);
    }
    if (run.opts.quote && (inLine ? HasQuoteInPlace(line) : HasQuote(line)))
        WriteQuotedRecord(out, stamp, line);
    else if (inLine)
        PutRecordInPlace(out, stamp.prefix, stamp.prefixLen, line);
    else
        WriteFullRecord(out, stamp, line);
}

// The same without /E and /Q: the record alone, with no test of theirs.
inline void PutRecordOnly(const Stamp &stamp, OutStream &out, std::string_view line, bool inLine)
{
    if (inLine)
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
    if (!run.opts.echo && !run.opts.quote)
        return ForEachLine(lines, [&](std::string_view line) {
            const bool inLine = keep(line);
            PutRecordOnly(run.stamp, out, line, inLine);
        });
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

} // namespace

ReadWriter ChooseReadWriter(const Run &run)
{
    if (PlainRecords(run))
        return ReadWriter::kPlain;
    if (PlainExtendedRecords(run))
        return ReadWriter::kPlainExtended;
    if (run.extended)
        return ReadWriter::kExtended;
    if (run.opts.firstOnly || Records(const_cast<Run &>(run)).eachLine)
        return ReadWriter::kOneByOne;
    return ReadWriter::kTransformed;
}

void WriteReadLines(Run &run, std::string_view lines, ReadWriter how)
{
    switch (how) {
    case ReadWriter::kPlain:
        return WritePlainLines(run, lines);
    case ReadWriter::kPlainExtended:
        return WriteExtendedLines(run, lines);
    case ReadWriter::kExtended:
        return ForEachLine(lines, [&run](std::string_view line) { HandLine<true>(run, line, true); });
    case ReadWriter::kOneByOne:
        return WriteOneByOne(run, lines);
    case ReadWriter::kTransformed:
        return WriteTransformedLines(run, lines);
    }
}
