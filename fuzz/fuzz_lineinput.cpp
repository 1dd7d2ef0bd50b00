// Line input under any chunking and read size, taken line by line or a
// read at a time, with either CR rule: the lines must not depend on where
// the reads end, must equal a byte-at-a-time reading of the rules, and a
// complete line must never wait for a later read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lineinput.h"
#include "split_cr.h"

namespace {

struct Line {
    std::string text;
    size_t end;    // offset of the byte that ended it: LF, Ctrl-Z or the end
};

// LF ends a line, CR is dropped wherever it stands, Ctrl-Z ends the input
// where the rule says so, and bytes after the last line end make one more
// line.
std::vector<Line> Reference(const std::string &in, bool ctrlZEnds)
{
    std::vector<Line> lines;
    std::string text;
    bool started = false;
    size_t i = 0;
    for (; i < in.size() && !(ctrlZEnds && in[i] == 26); i++) {
        if (in[i] == '\n') {
            lines.push_back({text, i});
            text.clear();
            started = false;
        } else {
            started = true;
            if (in[i] != '\r')
                text += in[i];
        }
    }
    if (started)
        lines.push_back({text, i});
    return lines;
}

struct Source {
    std::string data;
    std::vector<size_t> chunks;    // sizes, used in turn; none: all at once
    size_t handed = 0;
    size_t lastReadStart = 0;
    size_t reads = 0;
    bool ended = false;
    bool ctrlZEnds = true;

    size_t Read(char *buf, size_t cap)
    {
        if (cap == 0 || ended)
            abort();                // no room, or a read after the end
        // Nothing after a Ctrl-Z that has been handed out is read.
        if (ctrlZEnds && memchr(data.data(), 26, handed) != nullptr)
            abort();
        size_t n = data.size() - handed;
        if (!chunks.empty())
            n = std::min(n, chunks[reads % chunks.size()]);
        n = std::min(n, cap);
        memcpy(buf, data.data() + handed, n);
        lastReadStart = handed;
        handed += n;
        reads++;
        ended = n == 0;
        return n;
    }
};

// The lines taken a read at a time (ReadOnce, TakePlainLines, TakeLine),
// each checked against want as it comes.
void FedLines(LineInput &in, Source &src, const std::vector<Line> &want)
{
    size_t n = 0;
    auto check = [&](std::string_view line) {
        if (n >= want.size() || line != want[n].text || src.lastReadStart > want[n].end)
            abort();
        n++;
    };
    std::string_view line;
    while (!Drained(in)) {
        std::string_view lines = TakePlainLines(in);
        if (!lines.empty()) {
            for (size_t at = 0, lf; (lf = lines.find('\n', at)) != std::string_view::npos; at = lf + 1)
                check(lines.substr(at, lf - at));
        } else if (TakeLine(in, line)) {
            check(line);
        } else {
            ReadOnce(in);
        }
    }
    if (n != want.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    size_t bufsize = fdp.ConsumeIntegralInRange<size_t>(1, 70);
    Source src;
    src.ctrlZEnds = fdp.ConsumeBool();
    // 0: line by line; 1: a read at a time; 2: the same with /K's CR rule.
    const int way = fdp.ConsumeIntegralInRange<int>(0, 2);
    size_t nchunks = fdp.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < nchunks; i++)
        src.chunks.push_back(fdp.ConsumeIntegralInRange<size_t>(1, 100));
    src.data = fdp.ConsumeRemainingBytesAsString();

    std::vector<Line> want = Reference(src.data, src.ctrlZEnds);
    if (way == 2) {
        want.clear();
        for (const SplitLine &l : SplitAtCR(src.data, src.ctrlZEnds))
            want.push_back({l.text, l.end});
    }
    LineInput in([&src](char *buf, size_t cap) { return src.Read(buf, cap); },
                 src.ctrlZEnds ? kCtrlZEnds : kCtrlZIsAByte, bufsize, way == 2 ? kCREnds : kCRDropped);
    if (way != 0) {
        FedLines(in, src, want);
        return 0;
    }
    std::string line;
    size_t n = 0;
    while (!AtEnd(in)) {
        line = NextLine(in);
        if (n >= want.size() || line != want[n].text)
            abort();
        // Handed on as soon as its end was read: no read began after it.
        if (src.lastReadStart > want[n].end)
            abort();
        n++;
    }
    if (n != want.size())
        abort();
    return 0;
}
