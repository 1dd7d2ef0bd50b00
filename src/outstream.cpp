#include "outstream.h"

#include <algorithm>

#include "ioerror.h"

namespace {

void WriteOut(platform::Handle h, const char *p, size_t n)
{
    int err = platform::WriteAll(h, p, n);
    if (err != 0)
        RaiseIOError(err);
}

// The length of the whole records at p (each ended by LF, which no line
// holds) that fit in room bytes; 0 when the first does not.
size_t RecordsWithin(const char *p, size_t n, uint64_t room)
{
    if (n <= room)
        return n;
    size_t end = static_cast<size_t>(room);
    while (end > 0 && p[end - 1] != '\n')
        end--;
    return end;
}

// The first record at p, however long.
size_t FirstRecord(const char *p, size_t n)
{
    const void *lf = memchr(p, '\n', n);
    return lf == nullptr ? n : static_cast<size_t>(static_cast<const char *>(lf) - p) + 1;
}

// Whole records, under a size limit: as many as the file has room for,
// then the next file for the rest. A record longer than the limit goes
// alone into a file of its own, and no file is left empty.
[[gnu::cold]] void WriteWithin(OutStream &out, const char *p, size_t n)
{
    while (n > 0) {
        const uint64_t room = out.fileSize < out.maxSize ? out.maxSize - out.fileSize : 0;
        size_t take = RecordsWithin(p, n, room);
        if (take == 0 && out.fileSize != 0) {
            out.nextFile(out.nextFileOf);
            continue;
        }
        if (take == 0)
            take = FirstRecord(p, n);
        WriteOut(out.handle, p, take);
        out.fileSize += take;
        p += take;
        n -= take;
    }
}

void Write(OutStream &out, const char *p, size_t n)
{
    if (out.maxSize != 0)
        return WriteWithin(out, p, n);
    WriteOut(out.handle, p, n);
}

// Under a size limit, room for n more bytes of the record under way: the
// block made larger, so that the record stays whole in it.
[[gnu::cold]] void Grow(OutStream &out, size_t n)
{
    size_t size = std::max(out.size * 2, out.used + n);
    std::unique_ptr<char[]> buf(new char[size]);
    memcpy(buf.get(), out.buf.get(), out.used);
    out.buf = std::move(buf);
    out.size = size;
}

// Once what a long record took is written, the block is its usual size
// again.
void Shrink(OutStream &out)
{
    if (out.size > kBlockSize && out.used == 0) {
        out.buf.reset(new char[kBlockSize]);
        out.size = kBlockSize;
    }
}

} // namespace

OutStream OpenStream(platform::Handle h, size_t blocksize)
{
    bool eachLine = platform::TakesEachLine(h);
    return OutStream{h, eachLine, eachLine, std::unique_ptr<char[]>(new char[blocksize]), blocksize};
}

namespace {

// Writes the whole records and moves the unfinished one to the front.
void WriteWholeRecords(OutStream &out)
{
    // Dropped before the write: after a failure the error path must not
    // hand on the same bytes a second time, nor a record's torn end.
    size_t n = out.whole, rest = out.used - n;
    out.used = out.whole = 0;
    Write(out, out.buf.get(), n);
    memmove(out.buf.get(), out.buf.get() + n, rest);
    out.used = rest;
}

} // namespace

void PutSlow(OutStream &out, const char *p, size_t n)
{
    if (out.whole != 0)
        WriteWholeRecords(out);
    if (n > out.size - out.used && out.maxSize != 0)
        Grow(out, n);
    if (n <= out.size - out.used) {
        memcpy(out.buf.get() + out.used, p, n);
        out.used += n;
        return;
    }
    // The record under way does not fit in the block: it goes out on its
    // own, what there is of it now, and anything as large as the block
    // straight through, uncopied.
    Flush(out);
    out.flushAtEnd = true;
    if (n >= out.size) {
        Write(out, p, n);
        return;
    }
    memcpy(out.buf.get(), p, n);
    out.used = n;
}

char *RoomSlow(OutStream &out, size_t n)
{
    if (out.whole != 0)
        WriteWholeRecords(out);
    if (n > out.size - out.used && out.maxSize != 0)
        Grow(out, n);
    if (n > out.size - out.used) {
        Flush(out);
        out.flushAtEnd = true;
    }
    return out.buf.get() + out.used;
}

void Flush(OutStream &out)
{
    out.whole = 0;
    out.flushAtEnd = out.eachLine;
    if (out.used == 0)
        return;
    // Dropped whether or not the write worked: after a failure the error
    // path must not hand on the same bytes a second time.
    size_t n = out.used;
    out.used = 0;
    Write(out, out.buf.get(), n);
    if (out.maxSize != 0)
        Shrink(out);
}

void FlushQuietly(OutStream &out)
{
    // Under a size limit, on the way out no next file is opened: what does
    // not fit stays unwritten, and no file passes its limit.
    size_t n = out.used;
    if (out.maxSize != 0)
        n = RecordsWithin(out.buf.get(), n, out.fileSize < out.maxSize ? out.maxSize - out.fileSize : 0);
    if (n != 0)
        platform::WriteAll(out.handle, out.buf.get(), n);
    out.used = out.whole = 0;
    out.flushAtEnd = out.eachLine;
}
