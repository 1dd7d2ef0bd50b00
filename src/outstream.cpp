#include "outstream.h"

#include "Chronoscriber.h"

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
    OutStream out{h, platform::IsCharDevice(h), std::string()};
    out.buf.reserve(blocksize);
    return out;
}

void Put(OutStream &out, const char *p, size_t n)
{
    if (out.buf.size() + n <= out.buf.capacity()) {
        out.buf.append(p, n);
        return;
    }
    Flush(out);
    // Anything as large as the buffer goes straight through, uncopied.
    if (n >= out.buf.capacity())
        Write(out, p, n);
    else
        out.buf.append(p, n);
}

void EndLine(OutStream &out)
{
    Put(out, "\r\n", 2);
    if (out.charDevice)
        Flush(out);
}

void Flush(OutStream &out)
{
    if (out.buf.empty())
        return;
    // Dropped whether or not the write worked: after a failure the error
    // path must not hand on the same bytes a second time.
    int err = platform::WriteAll(out.handle, out.buf.data(), out.buf.size());
    out.buf.clear();
    if (err != 0)
        RaiseIOError(err);
}

void FlushQuietly(OutStream &out)
{
    if (!out.buf.empty())
        platform::WriteAll(out.handle, out.buf.data(), out.buf.size());
    out.buf.clear();
}
