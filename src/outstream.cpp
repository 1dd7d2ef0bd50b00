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
    return OutStream{h, platform::TakesEachLine(h), std::unique_ptr<char[]>(new char[blocksize]), blocksize, 0};
}

void PutSlow(OutStream &out, const char *p, size_t n)
{
    Flush(out);
    // Anything as large as the buffer goes straight through, uncopied.
    if (n >= out.size) {
        Write(out, p, n);
        return;
    }
    memcpy(out.buf.get(), p, n);
    out.used = n;
}

void Flush(OutStream &out)
{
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
    out.used = 0;
}
