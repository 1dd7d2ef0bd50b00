#include "records.h"

#include <algorithm>

#include "bytescan.h"

void MakeStamp(Stamp &stamp, int64_t second)
{
    stamp.second = second;
    const StampLayout &l = stamp.layout;
    platform::LocalTime t = l.utc ? UtcTime(second) : platform::ToLocal(second);
    size_t at = FormatStamp(t, 0, l, stamp.text);
    size_t n = std::min(stamp.text.size(), kPrefixRoom - 4);
    stamp.prefix[0] = '"';
    memcpy(stamp.prefix + 1, stamp.text.data(), n);
    memcpy(stamp.prefix + 1 + n, "\",\"", 3);
    stamp.prefixLen = n + 4;
    stamp.fractionAt = at + 1;
}

namespace {

// The bytes as they are, each '"' written twice.
void PutQuoted(OutStream &out, std::string_view s)
{
    for (size_t q; (q = FindEither(s, 0, '"', '"')) < s.size(); s.remove_prefix(q + 1)) {
        Put(out, s.data(), q + 1);
        Put(out, "\"", 1);
    }
    if (!s.empty())
        Put(out, s.data(), s.size());
}

void EndRecord(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, line.data(), line.size());
    if (!tail.empty())
        Put(out, tail.data(), tail.size());
    Put(out, "\"", 1);
    EndLine(out);
}

void EndQuoted(OutStream &out, std::string_view line, std::string_view tail)
{
    PutQuoted(out, line);
    PutQuoted(out, tail);
    Put(out, "\"", 1);
    EndLine(out);
}

} // namespace

void WriteFullRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                     std::string_view tail)
{
    // A plain stamp's prefix is 24 bytes: half the moves of the longest.
    if (stamp.prefixLen <= 32)
        PutShort<32>(out, stamp.prefix, stamp.prefixLen);
    else
        PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndRecord(out, line, tail);
}

namespace {

// A line up to this long is copied in fixed-size moves (64 bytes, then 32
// at a time); a longer one by the library.
const size_t kShortLine = 128;

} // namespace

void WritePlainRecords(OutStream &out, const Stamp &stamp, std::string_view lines)
{
    // Kept in locals: a store through the block's char pointer could alias
    // any field of out or stamp, and would make the compiler load each
    // again for every record.
    char prefix[kPrefixRoom];
    memcpy(prefix, stamp.prefix, kPrefixRoom);
    const size_t prefixLen = stamp.prefixLen;
    const char *p = lines.data();
    const size_t n = lines.size();
    char *buf = out.buf.get();
    size_t used = out.used;
    // Past this a record may not fit in its fixed-size moves; a stream
    // that owes a flush at the next line end gets the records one by one.
    size_t last = out.flushAtEnd ? 0 : out.size - (kPrefixRoom + kShortLine + 4);
    size_t start = 0;
    for (size_t b = 0; b < n; b += 64) {
        uint64_t m = Mask64(p + b, '\n');
        if (n - b < 64)
            m &= (1ull << (n - b)) - 1;
        for (; m != 0; m &= m - 1) {
            const size_t end = b + FirstBit(m), len = end - start;
            // The moves read up to 63 bytes past the line and write as far
            // past the record, which the room asked for covers.
            if (len <= kShortLine && used < last) {
                char *w = buf + used;
                memcpy(w, prefix, 32);
                if (prefixLen > 32)
                    memcpy(w + 32, prefix + 32, 32);
                w += prefixLen;
                memcpy(w, p + start, 64);
                for (size_t i = 64; i < len; i += 32)
                    memcpy(w + i, p + start + i, 32);
                memcpy(w + len, "\"\r\n", 4);
                used += prefixLen + len + 3;
            } else {
                out.used = out.whole = used;
                WriteFullRecord(out, stamp, std::string_view(p + start, len), std::string_view());
                buf = out.buf.get();
                used = out.used;
                last = out.flushAtEnd ? 0 : out.size - (kPrefixRoom + kShortLine + 4);
            }
            start = end + 1;
        }
    }
    out.used = out.whole = used;
}

void WriteContinuation(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, "      ", 6);
    EndRecord(out, line, tail);
}

void WriteQuotedRecord(OutStream &out, const Stamp &stamp, std::string_view line,
                       std::string_view tail)
{
    PutShort<kPrefixRoom>(out, stamp.prefix, stamp.prefixLen);
    EndQuoted(out, line, tail);
}

void WriteQuotedContinuation(OutStream &out, std::string_view line, std::string_view tail)
{
    Put(out, "\"\",\"", 4);
    EndQuoted(out, line, tail);
}
