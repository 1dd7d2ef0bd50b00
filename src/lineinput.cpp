#include "lineinput.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "bytescan.h"

namespace {

const char kCtrlZ = 26;

// Position of the first CR at or after from, len when there is none. Known
// ahead, it spares a line without CR (the usual kind) a scan of its own.
size_t NextCR(const LineInput &in, size_t from)
{
    return from + FindByte(in.buf.get() + from, in.len - from, '\r');
}

// Under /K, at a line's start: a CR there ends nothing, and an LF after a
// CR that ended a line is that line's end. Where the read ends first, the
// next read goes on with it.
void SkipLineStart(LineInput &in)
{
    const char *b = in.buf.get();
    for (; in.pos < in.len; in.pos++) {
        if (b[in.pos] == '\n' && in.afterCR)
            in.afterCR = false;
        else if (b[in.pos] != '\r')
            break;
    }
    if (in.pos < in.len)
        in.afterCR = false;
}

// Makes one read when every buffered byte has been used. False at the end.
// Where the rule says so, a Ctrl-Z ends the input where it stands: what
// comes after it is dropped.
bool Refill(LineInput &in)
{
    if (in.pos < in.len)
        return true;
    if (in.ended)
        return false;
    in.len = in.source(in.buf.get(), in.size);
    memset(in.buf.get() + in.len, 0, kScanSlack);
    in.pos = 0;
    if (in.len == 0)
        in.ended = true;
    if (in.ctrlZEnds) {
        const size_t z = FindByte(in.buf.get(), in.len, kCtrlZ);
        if (z < in.len) {
            in.len = z;
            in.ended = true;
        }
    }
    in.cr = NextCR(in, 0);
    in.nextEnd = in.endCount = in.listed = 0;
    // Under /K, a read that goes on with the end of a line a CR ended.
    if (in.afterCR) {
        SkipLineStart(in);
        in.cr = NextCR(in, in.pos);
        in.listed = in.pos;
    }
    return in.len != 0;
}

// Lists the LFs of the next stretch of buf. Two are written for every 64
// bytes whether or not they are there, so that lines of common length cost
// no branch: a slot is kept only where its LF was real.
void ListEnds(LineInput &in)
{
    const size_t from = in.listed, to = std::min(in.len, from + kListStretch);
    const uint64_t top = 1ull << 63;   // keeps ctz defined on an empty mask
    uint32_t *out = in.ends.get();
    size_t n = 0;
    for (size_t b = from; b < to; b += 64) {
        // Bytes past len are the slack or an older read: masked off.
        uint64_t m = Mask64(in.buf.get() + b, '\n');
        if (to - b < 64)
            m &= (1ull << (to - b)) - 1;
        for (int k = 0; k < 2; k++) {
            out[n] = static_cast<uint32_t>(b + FirstBit(m | top));
            n += m != 0;
            m &= m - 1;
        }
        for (; m != 0; m &= m - 1)
            out[n++] = static_cast<uint32_t>(b + FirstBit(m));
    }
    in.nextEnd = 0;
    in.endCount = n;
    in.listed = to;
}

// Appends bytes to line; the first call makes room even for none, so that
// a joined line, empty or not, is never seen at a null address.
void Append(JoinedLine &line, const char *p, size_t n)
{
    if (!line.data || n > line.capacity - line.size) {
        size_t cap = std::max({line.capacity * 2, line.size + n, size_t(256)});
        void *grown = realloc(line.data.get(), cap);
        if (!grown)
            throw std::bad_alloc();
        line.data.release();
        line.data.reset(static_cast<char *>(grown));
        line.capacity = cap;
    }
    memcpy(line.data.get() + line.size, p, n);
    line.size += n;
}

// Appends bytes of buf to line with every CR left out.
void AppendWithoutCR(JoinedLine &line, const char *p, size_t n)
{
    while (n > 0) {
        size_t run = FindByte(p, n, '\r');
        Append(line, p, run);
        if (run == n)
            return;
        p += run + 1;
        n -= run + 1;
    }
}

// Appends the line from pos on to joined, without its CRs, up to its LF or
// the end of the read; true when its LF came.
bool JoinPart(LineInput &in)
{
    JoinedLine &line = in.joined;
    const char *start = in.buf.get() + in.pos;
    size_t avail = in.len - in.pos;
    const size_t n = FindByte(start, avail, '\n');
    const bool lf = n < avail;
    if (in.cr >= in.pos + n) {
        Append(line, start, n);
    } else {
        size_t before = in.cr - in.pos;
        Append(line, start, before);
        AppendWithoutCR(line, start + before + 1, n - before - 1);
    }
    in.pos += lf ? n + 1 : n;
    if (in.cr < in.pos)
        in.cr = NextCR(in, in.pos);
    // What the join used up leaves the list; a read made since emptied it.
    while (in.nextEnd < in.endCount && in.ends[in.nextEnd] < in.pos)
        in.nextEnd++;
    in.listed = std::max(in.listed, in.pos);
    return lf;
}

// The line from pos on put together in joined, across reads.
std::string_view JoinLine(LineInput &in)
{
    in.joined.size = 0;
    while (Refill(in) && !JoinPart(in))
        ;
    return std::string_view(in.joined.data.get(), in.joined.size);
}

// The line from pos on where it lies in buf, when its LF is there and it
// holds no CR but that of its CR LF.
bool LineInPlace(LineInput &in, std::string_view &line)
{
    while (in.nextEnd == in.endCount && in.listed < in.len)
        ListEnds(in);
    if (in.nextEnd == in.endCount)
        return false;
    const size_t end = in.ends[in.nextEnd];
    const char *start = in.buf.get() + in.pos;
    const size_t n = end - in.pos;
    if (in.cr > end) {
        in.nextEnd++;
        in.pos = end + 1;
        line = std::string_view(start, n);
        return true;
    }
    // The first CR ends the line as its CR LF: the only CR in it.
    if (in.cr == end - 1 && n != 0) {
        in.nextEnd++;
        in.pos = end + 1;
        in.cr = NextCR(in, in.pos);
        line = std::string_view(start, n - 1);
        return true;
    }
    return false;
}

// Under /K: the next line the reads so far brought to an end, at an LF or
// a CR, as TakeLine answers. Found by a search of its own: the lines that
// come this way are those with a CR, and those across reads.
bool TakePiece(LineInput &in, std::string_view &line)
{
    if (!in.unfinished)
        SkipLineStart(in);
    if (in.cr < in.pos)
        in.cr = NextCR(in, in.pos);
    if (in.pos == in.len) {
        if (!in.ended || !in.unfinished)
            return false;
        in.unfinished = false;
        line = std::string_view(in.joined.data.get(), in.joined.size);
        return true;
    }
    const char *start = in.buf.get() + in.pos;
    const size_t avail = in.len - in.pos;
    const size_t n = std::min(FindByte(start, avail, '\n'), in.cr - in.pos);
    if (!in.unfinished)
        in.joined.size = 0;
    if (n == avail) {
        // The line goes on in the next read, unless a Ctrl-Z ended the
        // input inside it: it is then the last.
        Append(in.joined, start, n);
        in.pos = in.len;
        in.unfinished = !in.ended;
        line = std::string_view(in.joined.data.get(), in.joined.size);
        return !in.unfinished;
    }
    in.pos += n + 1;
    if (in.unfinished) {
        Append(in.joined, start, n);
        in.unfinished = false;
        line = std::string_view(in.joined.data.get(), in.joined.size);
    } else {
        line = std::string_view(start, n);
    }
    if (start[n] == '\r') {
        in.afterCR = true;
        SkipLineStart(in);
        in.cr = NextCR(in, in.pos);
    }
    return true;
}

// Before a read that may wait: a long line is done with.
void ForgetLongLine(LineInput &in)
{
    if (in.joined.capacity > kJoinedKeep)
        in.joined = JoinedLine();
}

} // namespace

LineInput::LineInput(ByteSource src, CtrlZRule rule, size_t bufsize, CRRule cr)
    : source(std::move(src)), ctrlZEnds(rule == kCtrlZEnds), crEnds(cr == kCREnds),
      buf(NewPageBuffer(bufsize + kScanSlack)),
      size(bufsize), ends(new uint32_t[kListStretch + 2])
{
}

bool AtEnd(LineInput &in)
{
    if (in.pos < in.len)
        return false;
    ForgetLongLine(in);
    return !Refill(in);
}

std::string_view TakePlainLines(LineInput &in)
{
    // What follows the start of an unfinished line is its rest.
    if (in.unfinished || in.pos >= in.cr)
        return std::string_view();
    const char *start = in.buf.get() + in.pos;
    const size_t n = FindLastByte(start, in.cr - in.pos, '\n') + 1;
    if (n == 0)
        return std::string_view();
    in.pos += n;
    // The list of ends restarts at the new position.
    in.nextEnd = in.endCount = 0;
    in.listed = in.pos;
    return std::string_view(start, n);
}

std::string_view NextLine(LineInput &in)
{
    Refill(in);
    std::string_view line;
    if (LineInPlace(in, line))
        return line;
    return JoinLine(in);
}

void ReadOnce(LineInput &in)
{
    if (!in.unfinished)
        ForgetLongLine(in);
    Refill(in);
}

bool TakeLine(LineInput &in, std::string_view &line)
{
    if (in.crEnds)
        return TakePiece(in, line);
    if (in.pos == in.len) {
        if (!in.ended || !in.unfinished)
            return false;
        in.unfinished = false;
        line = std::string_view(in.joined.data.get(), in.joined.size);
        return true;
    }
    if (!in.unfinished && LineInPlace(in, line))
        return true;
    if (!in.unfinished)
        in.joined.size = 0;
    // A Ctrl-Z has ended the input inside the line: it is the last.
    in.unfinished = !JoinPart(in) && !in.ended;
    if (in.unfinished)
        return false;
    line = std::string_view(in.joined.data.get(), in.joined.size);
    return true;
}

bool Drained(const LineInput &in)
{
    return in.ended && in.pos == in.len && !in.unfinished;
}

void CutShort(LineInput &in)
{
    in.len = in.pos;
    in.ended = true;
}
