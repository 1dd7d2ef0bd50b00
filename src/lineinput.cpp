#include "lineinput.h"

#include <cstring>
#include <utility>

namespace {

const char kCtrlZ = 26;

// Makes one read when every buffered byte has been used. False at the end.
bool Refill(LineInput &in)
{
    if (in.pos < in.buf.size())
        return true;
    if (in.ended || in.last)
        return false;
    in.buf.resize(in.readSize);
    size_t got = in.source(&in.buf[0], in.buf.size());
    in.buf.resize(got);
    in.pos = 0;
    if (got == 0)
        in.ended = true;
    return got != 0;
}

// Appends bytes to line with every CR left out.
void AppendWithoutCR(std::string &line, const char *p, size_t n)
{
    while (n > 0) {
        const char *cr = static_cast<const char *>(memchr(p, '\r', n));
        size_t run = cr ? static_cast<size_t>(cr - p) : n;
        line.append(p, run);
        if (!cr)
            return;
        p += run + 1;
        n -= run + 1;
    }
}

} // namespace

LineInput::LineInput(ByteSource src, size_t bufsize) : source(std::move(src)), readSize(bufsize)
{
    buf.reserve(bufsize);
}

bool AtEnd(LineInput &in)
{
    if (!Refill(in))
        return true;
    if (in.buf[in.pos] == kCtrlZ) {
        // At the start of a line a Ctrl-Z ends the input at once.
        in.last = true;
        in.buf.clear();
        in.pos = 0;
        return true;
    }
    return false;
}

void NextLine(LineInput &in, std::string &line)
{
    line.clear();
    while (Refill(in)) {
        const char *start = in.buf.data() + in.pos;
        size_t avail = in.buf.size() - in.pos;
        const char *lf = static_cast<const char *>(memchr(start, '\n', avail));
        size_t n = lf ? static_cast<size_t>(lf - start) : avail;
        const char *z = static_cast<const char *>(memchr(start, kCtrlZ, n));
        if (z) {
            // Inside a line: what came before it is the last line.
            AppendWithoutCR(line, start, static_cast<size_t>(z - start));
            in.last = true;
            in.buf.clear();
            in.pos = 0;
            return;
        }
        AppendWithoutCR(line, start, n);
        in.pos += n;
        if (lf) {
            in.pos++;
            return;
        }
    }
}
