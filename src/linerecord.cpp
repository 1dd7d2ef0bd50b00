#include "linerecord.h"

namespace {

// Records with fields, or in JSON, have writers apart from the plain ones,
// so that a plain record pays nothing for them: out of line, so that the
// plain ones are still inlined into the loop, and with no call on their
// common path, so that they save no registers.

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

} // namespace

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

template <bool kExtended>
void HandLine(Run &run, std::string_view line, bool inReadBuffer)
{
    const bool inLine = ApplyTransforms(run.opts.transforms, line, run.scratch);
    StampLine<kExtended>(run, line, inReadBuffer && inLine);
}

template void RecordLine<false>(Run &, std::string_view, bool);
template void StampLine<false>(Run &, std::string_view, bool);
template void StampLine<true>(Run &, std::string_view, bool);
template void HandLine<false>(Run &, std::string_view, bool);
template void HandLine<true>(Run &, std::string_view, bool);
