#include "outstream.h"

#include "ioerror.h"

namespace {

void Write(OutStream &out, const char *p, size_t n)
{
    int err = platform::WriteAll(out.handle, p, n);
    if (err != 0)
        RaiseIOError(err);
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
}

void FlushQuietly(OutStream &out)
{
    if (out.used != 0)
        platform::WriteAll(out.handle, out.buf.get(), out.used);
    out.used = out.whole = 0;
    out.flushAtEnd = out.eachLine;
}
