// The terminal codes taken out of any bytes: the result must be what a
// byte-at-a-time reading of the rules leaves (no byte of a sequence left,
// no byte of text lost), never longer than the input, free of ESC, the
// same when stripped again, and the same whether the text is cleaned
// whole or line by line.
#include <cstdlib>
#include <string>

#include "terminalcodes.h"

namespace {

bool Within(unsigned char c, unsigned lo, unsigned hi)
{
    return c >= lo && c <= hi;
}

// The rules as a state machine over single bytes. A byte that cannot go on
// with a sequence ends it and is read again as text.
std::string Reference(const std::string &in)
{
    enum { kText, kEsc, kCsi, kEscape, kString } state = kText;
    bool belEnds = false;
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        bool again = false;
        switch (state) {
        case kText:
            if (c == 0x1b)
                state = kEsc;
            else
                out += static_cast<char>(c);
            break;
        case kEsc:
            if (c == '[') {
                state = kCsi;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                state = kString;
                belEnds = c == ']';
            } else if (Within(c, 0x20, 0x2f)) {
                state = kEscape;
            } else {
                state = kText;
                again = !Within(c, 0x30, 0x7e);
            }
            break;
        case kCsi:
            if (!Within(c, 0x20, 0x3f)) {
                state = kText;
                again = !Within(c, 0x40, 0x7e);
            }
            break;
        case kEscape:
            if (!Within(c, 0x20, 0x2f)) {
                state = kText;
                again = !Within(c, 0x30, 0x7e);
            }
            break;
        case kString:
            if (c == 0x07 && belEnds) {
                state = kText;
            } else if (c == '\n') {
                state = kText;
                again = true;
            } else if (c == 0x1b && i + 1 < in.size() && in[i + 1] == '\\') {
                state = kText;
                i++;
            } else if (c == 0x1b) {
                state = kText;
                again = true;
            }
            break;
        }
        if (again)
            i--;
    }
    return out;
}

std::string Stripped(std::string text)
{
    const size_t n = StripTerminalCodes(text.empty() ? nullptr : &text[0], text.size());
    if (n > text.size())
        abort();
    text.resize(n);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in(reinterpret_cast<const char *>(data), size);
    const std::string out = Stripped(in);
    if (out != Reference(in) || out.find('\x1b') != std::string::npos || Stripped(out) != out)
        abort();
    std::string byLines;
    for (size_t at = 0; at < in.size();) {
        size_t lf = in.find('\n', at);
        lf = lf == std::string::npos ? in.size() : lf + 1;
        byLines += Stripped(in.substr(at, lf - at));
        at = lf;
    }
    if (byLines != out)
        abort();
    return 0;
}
