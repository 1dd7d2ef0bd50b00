// The lines of an input under /K written out byte by byte, for the tests
// and the fuzzer to hold the line input against: LF ends a line, and so
// does a CR whose line holds a byte; a CR with nothing before it in its
// line ends nothing; an LF after a CR that ended a line, with only CRs
// between, is part of that line end; a Ctrl-Z ends the input where the
// rule says so; the bytes after the last line end make one more line.
#pragma once

#include <string>
#include <vector>

struct SplitLine {
    std::string text;
    size_t end;    // offset of the byte that ended it: LF, CR, Ctrl-Z or the end
};

inline std::vector<SplitLine> SplitAtCR(const std::string &in, bool ctrlZEnds)
{
    std::vector<SplitLine> lines;
    std::string text;
    bool afterCR = false;    // a CR ended the last line, and only CRs followed
    size_t i = 0;
    for (; i < in.size() && !(ctrlZEnds && in[i] == 26); i++) {
        const char c = in[i];
        if (c == '\r' && !text.empty()) {
            lines.push_back({text, i});
            text.clear();
            afterCR = true;
        } else if (c == '\n' && afterCR && text.empty()) {
            afterCR = false;
        } else if (c == '\n') {
            lines.push_back({text, i});
            text.clear();
            afterCR = false;
        } else if (c != '\r') {
            text += c;
            afterCR = false;
        }
    }
    if (!text.empty())
        lines.push_back({text, i});
    return lines;
}
