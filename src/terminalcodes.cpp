#include "terminalcodes.h"

#include <cstring>

namespace {

const char kEsc = 0x1b;

bool Within(char c, unsigned lo, unsigned hi)
{
    const unsigned u = static_cast<unsigned char>(c);
    return u >= lo && u <= hi;
}

// The end of the bytes of a string sequence (OSC, DCS, SOS, PM, APC) from
// j on: past its BEL (OSC only) or ESC \, else where an LF, another ESC
// or the text's end cuts it.
size_t StringEnd(const char *t, size_t n, size_t j, bool belEnds)
{
    for (; j < n; j++) {
        if (t[j] == '\a' && belEnds)
            return j + 1;
        if (t[j] == '\n')
            return j;
        if (t[j] == kEsc)
            return j + 1 < n && t[j + 1] == '\\' ? j + 2 : j;
    }
    return j;
}

// Past the last byte of the sequence whose ESC is at i.
size_t SequenceEnd(const char *t, size_t n, size_t i)
{
    size_t j = i + 1;
    if (j == n)
        return j;
    switch (t[j]) {
    case '[':
        for (j++; j < n && Within(t[j], 0x20, 0x3f); j++)
            ;
        return j < n && Within(t[j], 0x40, 0x7e) ? j + 1 : j;
    case ']':
        return StringEnd(t, n, j + 1, true);
    case 'P':
    case 'X':
    case '^':
    case '_':
        return StringEnd(t, n, j + 1, false);
    }
    for (; j < n && Within(t[j], 0x20, 0x2f); j++)
        ;
    return j < n && Within(t[j], 0x30, 0x7e) ? j + 1 : j;
}

// Offset of the first ESC from i on, n when there is none.
size_t NextEsc(const char *t, size_t n, size_t i)
{
    const void *at = i < n ? memchr(t + i, kEsc, n - i) : nullptr;
    return at ? static_cast<size_t>(static_cast<const char *>(at) - t) : n;
}

} // namespace

size_t StripTerminalCodes(char *text, size_t size)
{
    size_t i = NextEsc(text, size, 0);
    size_t kept = i;
    while (i < size) {
        i = SequenceEnd(text, size, i);
        const size_t next = NextEsc(text, size, i);
        memmove(text + kept, text + i, next - i);
        kept += next - i;
        i = next;
    }
    return kept;
}
