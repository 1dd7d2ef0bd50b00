// Line input: cutting a byte stream into lines, whatever the chunking.
#include "lineinput.h"

#include <gtest/gtest.h>

#include "show.h"
#include "split_cr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A source that hands out data in fixed chunks (a chunk longer than the
// read size comes in several reads) and notes every read that should not
// have been made.
struct ChunkedSource {
    std::string data;
    std::vector<size_t> ends;     // end offset of each chunk, ascending
    size_t next = 0;              // bytes handed out so far
    size_t lastReadStart = 0;     // offset of the first byte of the last read
    int reads = 0;
    size_t maxAsked = 0;          // the largest cap any read passed
    bool ended = false;           // a read has answered 0
    bool ctrlZEnds = true;        // the input's rule: a Ctrl-Z ends it
    bool ctrlZ = false;           // a Ctrl-Z that ends it has been handed out
    std::vector<std::string> faults;

    size_t Read(char *buf, size_t cap)
    {
        ++reads;
        if (cap == 0)
            faults.push_back("read with no room");
        maxAsked = std::max(maxAsked, cap);
        if (ended) {
            faults.push_back("read after the end of the input");
            return 0;
        }
        if (ctrlZ) {
            faults.push_back("read past a Ctrl-Z");
            ended = true;
            return 0;
        }
        if (next == data.size()) {
            ended = true;
            return 0;
        }
        size_t chunkEnd = *std::upper_bound(ends.begin(), ends.end(), next);
        size_t n = std::min(cap, chunkEnd - next);
        std::memcpy(buf, data.data() + next, n);
        lastReadStart = next;
        if (ctrlZEnds && std::memchr(data.data() + next, 26, n))
            ctrlZ = true;
        next += n;
        return n;
    }

    ByteSource Source()
    {
        return [this](char *buf, size_t cap) { return Read(buf, cap); };
    }
};

struct RunResult {
    std::vector<std::string> lines;
    std::vector<std::string> faults;
    size_t maxAsked;              // the largest read asked for
};

const size_t kDefaultSize = 0;   // use LineInput's own read size
const size_t kOwnReadSize = kReadSize;

// The loops that take lines: an input read on its own, line by line
// (AtEnd, NextLine) or first the lines that need no joining, all at once
// (TakePlainLines), as a run without line switches does; or one of several
// waited on together, which makes each read itself (ReadOnce, TakeLine,
// with TakePlainLines first).
enum Loop { kPulled, kPlain, kFed };

// Splits what TakePlainLines gave into lines, noting what it must not give.
void PlainLines(std::string_view run, std::vector<std::string> &got, std::vector<std::string> &faults)
{
    if (!run.empty() && run.back() != '\n')
        faults.push_back("plain lines not ended by LF");
    for (size_t at = 0, lf; (lf = run.find('\n', at)) != std::string_view::npos; at = lf + 1)
        got.emplace_back(run.substr(at, lf - at));
    if (run.find('\r') != std::string_view::npos)
        faults.push_back("a CR among the plain lines");
}

// The fed loop: after each read, every line whose LF it brought is taken
// before the next, and without a read of its own.
void FedLoop(LineInput &in, ChunkedSource &src, const std::vector<size_t> &lineEnds, size_t limit,
             RunResult &r)
{
    std::string_view view;
    while (!Drained(in) && r.lines.size() <= limit) {
        ReadOnce(in);
        const int reads = src.reads;
        for (;;) {
            std::string_view run = TakePlainLines(in);
            if (!run.empty())
                PlainLines(run, r.lines, r.faults);
            else if (TakeLine(in, view))
                r.lines.push_back(std::string(view));
            else
                break;
        }
        if (src.reads != reads)
            r.faults.push_back("TakeLine read");
        size_t due = 0;
        while (due < lineEnds.size() && lineEnds[due] < src.next)
            due++;
        if (r.lines.size() < due)
            r.faults.push_back("line " + std::to_string(r.lines.size() + 1) +
                               " held back after the read that brought its LF");
    }
    if (TakeLine(in, view) || !TakePlainLines(in).empty())
        r.faults.push_back("a line after the input was drained");
}

// Runs a loop and checks, line by line, that a line ended by an LF came
// without a read after the one that brought the LF.
RunResult RunLoop(const std::string &data, const std::vector<size_t> &ends, size_t bufsize,
                  Loop loop = kPulled, CtrlZRule rule = kCtrlZEnds, CRRule cr = kCRDropped)
{
    ChunkedSource src;
    src.data = data;
    src.ends = ends;
    src.ctrlZEnds = rule == kCtrlZEnds;

    // Offsets of the LFs that end lines: every LF before the first Ctrl-Z
    // that ends the input.
    std::vector<size_t> lineEnds;
    for (size_t i = 0; i < data.size() && !(src.ctrlZEnds && data[i] == 26); ++i)
        if (data[i] == '\n')
            lineEnds.push_back(i);
    // Under /K those that end lines, and the CRs that do.
    if (cr == kCREnds) {
        lineEnds.clear();
        for (const SplitLine &l : SplitAtCR(data, src.ctrlZEnds))
            if (l.end < data.size())
                lineEnds.push_back(l.end);
    }

    RunResult r;
    LineInput in(src.Source(), rule, bufsize == kDefaultSize ? kReadSize : bufsize, cr);
    if (src.reads != 0)
        r.faults.push_back("read before the first AtEnd");
    std::string line = "stale";
    if (loop == kFed) {
        FedLoop(in, src, lineEnds, data.size(), r);
        r.faults.insert(r.faults.end(), src.faults.begin(), src.faults.end());
        r.maxAsked = src.maxAsked;
        return r;
    }
    while (!AtEnd(in)) {
        if (r.lines.size() > data.size()) {
            r.faults.push_back("more lines than bytes");
            break;
        }
        std::vector<std::string> got;
        std::string_view run = loop == kPlain ? TakePlainLines(in) : std::string_view();
        PlainLines(run, got, r.faults);
        if (run.empty())
            got.push_back(line = std::string(NextLine(in)));
        for (const std::string &l : got) {
            const size_t k = r.lines.size();
            r.lines.push_back(l);
            if (k < lineEnds.size() && src.lastReadStart > lineEnds[k])
                r.faults.push_back("line " + std::to_string(k + 1) + " held back: read at offset " +
                                   std::to_string(src.lastReadStart) + " after its LF at " +
                                   std::to_string(lineEnds[k]));
        }
    }
    const int reads = src.reads;
    if (!AtEnd(in) || !AtEnd(in))
        r.faults.push_back("AtEnd went back to false");
    if (src.reads != reads)
        r.faults.push_back("AtEnd read again after answering true");
    r.faults.insert(r.faults.end(), src.faults.begin(), src.faults.end());
    r.maxAsked = src.maxAsked;
    return r;
}

std::string Describe(const std::vector<size_t> &ends, size_t bufsize)
{
    std::string d = ends.empty() ? "no bytes" : "chunks";
    size_t from = 0;
    for (size_t e : ends) {
        d += " " + std::to_string(e - from);
        from = e;
    }
    d += bufsize == kDefaultSize ? ", default read size" : ", read size " + std::to_string(bufsize);
    return d;
}

// Every way of cutting n bytes into chunks at one or two places, plus one
// chunk and one byte per chunk.
std::vector<std::vector<size_t>> Chunkings(size_t n)
{
    std::vector<std::vector<size_t>> all;
    if (n == 0) {
        all.push_back({});
        return all;
    }
    all.push_back({n});
    for (size_t i = 1; i < n; ++i) {
        all.push_back({i, n});
        for (size_t j = i + 1; j < n; ++j)
            all.push_back({i, j, n});
    }
    std::vector<size_t> bytes;
    for (size_t i = 1; i <= n; ++i)
        bytes.push_back(i);
    all.push_back(bytes);
    return all;
}

std::string B(const char *p, size_t n) { return std::string(p, n); }

// lines as standard input gives them; byteLines as a command's output,
// where a Ctrl-Z is a byte like any other, given for inputs that hold one.
struct LinesCase {
    std::string input;
    std::vector<std::string> lines;
    std::vector<std::string> byteLines = {};
};

TEST(LineInputTest, LinesAtEveryChunking)
{
    const LinesCase cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"abc\n", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"a\rbc\n", {"abc"}},
        {"abc\r", {"abc"}},
        {"\r", {""}},
        {"\r\r", {""}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r\n", {"", ""}},
        {"\n\rdef\n", {"", "def"}},
        {"x\ny", {"x", "y"}},
        {"x\ny\r", {"x", "y"}},
        {"a\n\r", {"a", ""}},
        {"a\r\rb\n", {"ab"}},
        {"a\r\r\n", {"a"}},
        {"\ra\r\n", {"a"}},
        {"one\r\ntwo\r\nthree", {"one", "two", "three"}},
        {"a\nb\nc\r\nd\ne\n", {"a", "b", "c", "d", "e"}},
        {"a\n\nb\rc\nd\n\ne", {"a", "", "bc", "d", "", "e"}},
        // On standard input Ctrl-Z ends the input wherever it stands; in a
        // command's output it stays in its line.
        {"\x1a", {}, {"\x1a"}},
        {"\x1a\x1a", {}, {"\x1a\x1a"}},
        {"\x1a" "abc\n", {}, {"\x1a" "abc"}},
        {"ab\x1a" "cd\r\nxy\r\n", {"ab"}, {"ab\x1a" "cd", "xy"}},
        {"a\n\x1a" "b\n", {"a"}, {"a", "\x1a" "b"}},
        {"a\r\n\x1a", {"a"}, {"a", "\x1a"}},
        {"ab\n\x1a\n", {"ab"}, {"ab", "\x1a"}},
        {"a\x1a\n", {"a"}, {"a\x1a"}},
        {"a\r\x1a" "b", {"a"}, {"a\x1a" "b"}},
        {"\r\x1a", {""}, {"\x1a"}},
        {"a\n\r\x1a" "b", {"a", ""}, {"a", "\x1a" "b"}},
        {"a\nb\nc\x1a" "d\n", {"a", "b", "c"}, {"a", "b", "c\x1a" "d"}},
        {"\x1a\r\n\x1a", {}, {"\x1a", "\x1a"}},
        // Every other byte passes as it is.
        {B("a\0b\n", 4), {B("a\0b", 3)}},
        {B("\0", 1), {B("\0", 1)}},
        {B("\0\n\0", 3), {B("\0", 1), B("\0", 1)}},
        {"\x80\xff\xc8\n\x7f", {"\x80\xff\xc8", "\x7f"}},
        {"\t\x1b\x01 \x0b\x0c\n", {"\t\x1b\x01 \x0b\x0c"}},
        {"\x19\x1b\n", {"\x19\x1b"}},
    };
    const size_t sizes[] = {1, 2, 3, 4, 7, kDefaultSize};
    size_t maxAsked[sizeof sizes / sizeof sizes[0]] = {};
    for (const LinesCase &c : cases) {
        for (CtrlZRule rule : {kCtrlZEnds, kCtrlZIsAByte}) {
            SCOPED_TRACE("input '" + Show(c.input) + "'" + (rule == kCtrlZEnds ? "" : ", Ctrl-Z a byte"));
            const bool hasCtrlZ = c.input.find('\x1a') != std::string::npos;
            const auto &want = rule == kCtrlZIsAByte && hasCtrlZ ? c.byteLines : c.lines;
            bool failed = false;
            for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
                const size_t bufsize = sizes[k];
                for (const std::vector<size_t> &ends : Chunkings(c.input.size())) {
                    for (Loop loop : {kPulled, kPlain, kFed}) {
                        RunResult r = RunLoop(c.input, ends, bufsize, loop, rule);
                        maxAsked[k] = std::max(maxAsked[k], r.maxAsked);
                        if (r.lines == want && r.faults.empty())
                            continue;
                        std::string faults;
                        for (const std::string &f : r.faults)
                            faults += "\n  " + f;
                        ADD_FAILURE() << Describe(ends, bufsize)
                                      << (loop == kPlain ? ", plain lines" : loop == kFed ? ", fed" : "")
                                      << ": lines " << Show(r.lines) << ", expected " << Show(want)
                                      << faults;
                        failed = true;   // one report per input is enough
                        break;
                    }
                    if (failed)
                        break;
                }
                if (failed)
                    break;
            }
        }
    }
    // The read size given to LineInput bounds every read.
    for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        const size_t limit = sizes[k] == kDefaultSize ? kOwnReadSize : sizes[k];
        EXPECT_LE(maxAsked[k], limit) << "read size " << limit;
    }
}

// Under /K a CR ends a line too, as soon as it is read; a CR LF stays one
// line end wherever the reads end, and a CR with nothing before it in its
// line makes no line. The lines are taken as a command's are, a read at a
// time (the loop a run with /K uses on standard input too); each is held
// against the rule written out byte by byte.
TEST(LineInputTest, LinesSplitAtCRAtEveryChunking)
{
    const LinesCase cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"abc\n", {"abc"}},
        {"abc\r\n", {"abc"}},
        {"abc\r", {"abc"}},
        {"\r", {}},
        {"\r\r", {}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\n", {"a", "b"}},
        {"\r 10%\r 20%\n", {" 10%", " 20%"}},
        {"\r 10%\r 20%\r", {" 10%", " 20%"}},
        {"\r 10%\r 20%", {" 10%", " 20%"}},
        {" 10%\r 20%\r\n", {" 10%", " 20%"}},
        {"a\r\rb\n", {"a", "b"}},
        {"a\r\r\n", {"a"}},
        {"a\r\r\n\n", {"a", ""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\r\n\n", {"a", ""}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\r", {"a"}},
        {"a\n\r\n", {"a", ""}},
        {"one\r\ntwo\r\nthree", {"one", "two", "three"}},
        {"x\ry\rz\r\nend\n", {"x", "y", "z", "end"}},
        {"a\nb\nc\rd\ne\n", {"a", "b", "c", "d", "e"}},
        {"\x1a", {}, {"\x1a"}},
        {"a\r\x1a" "b", {"a"}, {"a", "\x1a" "b"}},
        {"\r\x1a", {}, {"\x1a"}},
        {"ab\x1a" "cd\r\nxy\r", {"ab"}, {"ab\x1a" "cd", "xy"}},
        {"a\r\n\x1a", {"a"}, {"a", "\x1a"}},
        {"a\r\x1a\n", {"a"}, {"a", "\x1a"}},
        {B("a\0\rb", 4), {B("a\0", 2), "b"}},
    };
    for (const LinesCase &c : cases) {
        for (CtrlZRule rule : {kCtrlZEnds, kCtrlZIsAByte}) {
            SCOPED_TRACE("input '" + Show(c.input) + "'" + (rule == kCtrlZEnds ? "" : ", Ctrl-Z a byte"));
            const bool hasCtrlZ = c.input.find('\x1a') != std::string::npos;
            const auto &want = rule == kCtrlZIsAByte && hasCtrlZ ? c.byteLines : c.lines;
            std::vector<std::string> ruleLines;
            for (const SplitLine &l : SplitAtCR(c.input, rule == kCtrlZEnds))
                ruleLines.push_back(l.text);
            EXPECT_EQ(want, ruleLines) << "the rule written out";
            bool failed = false;
            for (size_t bufsize : {size_t(1), size_t(2), size_t(3), size_t(7), kDefaultSize}) {
                for (const std::vector<size_t> &ends : Chunkings(c.input.size())) {
                    RunResult r = RunLoop(c.input, ends, bufsize, kFed, rule, kCREnds);
                    if (r.lines == want && r.faults.empty())
                        continue;
                    std::string faults;
                    for (const std::string &f : r.faults)
                        faults += "\n  " + f;
                    ADD_FAILURE() << Describe(ends, bufsize) << ": lines " << Show(r.lines)
                                  << ", expected " << Show(want) << faults;
                    failed = true;
                    break;
                }
                if (failed)
                    break;
            }
        }
    }
}

// A line is handed on as soon as its LF is in: the next read would block.
TEST(LineInputTest, CompleteLineNeedsNoFurtherRead)
{
    struct Step {
        std::vector<std::string> reads;   // what the source gives, in turn
        std::vector<std::string> lines;   // lines to take before it would block
    };
    const Step steps[] = {
        {{"a\n"}, {"a"}},
        {{"a\r\n"}, {"a"}},
        {{"a\r", "\n"}, {"a"}},
        {{"a", "b\n"}, {"ab"}},
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\n", "\r\n", "c\n"}, {"a", "", "c"}},
        {{"\n"}, {""}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE("first read '" + Show(s.reads[0]) + "'");
        size_t calls = 0;
        LineInput in([&](char *buf, size_t cap) -> size_t {
            if (calls >= s.reads.size()) {
                ADD_FAILURE() << "read " << calls + 1 << " made, but it would block";
                return 0;
            }
            const std::string &chunk = s.reads[calls++];
            EXPECT_LE(chunk.size(), cap);
            std::memcpy(buf, chunk.data(), chunk.size());
            return chunk.size();
        });
        std::string line;
        for (const std::string &want : s.lines) {
            ASSERT_FALSE(AtEnd(in));
            line = NextLine(in);
            EXPECT_EQ(want, line);
        }
        EXPECT_EQ(s.reads.size(), calls);
    }
}

TEST(LineInputTest, NothingIsReadBeforeAtEnd)
{
    int calls = 0;
    LineInput in([&](char *, size_t) -> size_t {
        ++calls;
        return 0;
    });
    EXPECT_EQ(0, calls);
    EXPECT_TRUE(AtEnd(in));
    EXPECT_EQ(1, calls);
}

// Bytes other than LF, CR and Ctrl-Z, in a fixed mixed order.
std::string Payload(size_t n, size_t seed)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; s.size() < n; ++i) {
        const char c = static_cast<char>((i * 37 + seed) % 256);
        if (c != '\n' && c != '\r' && c != 26)
            s += c;
    }
    return s;
}

TEST(LineInputTest, LongLinesArriveWhole)
{
    const std::string l1 = Payload(1000, 0);
    const std::string l2 = Payload(1000, 11);
    const std::string data = l1 + "\n" + l2;
    const size_t sizes[] = {1, 7, 128, 999, 1000, 1001, kDefaultSize};
    for (size_t bufsize : sizes) {
        const std::vector<std::vector<size_t>> chunkings = {
            {data.size()}, {500, data.size()}, {1000, data.size()}, {1001, data.size()}};
        for (const std::vector<size_t> &ends : chunkings) {
            for (Loop loop : {kPulled, kFed}) {
                SCOPED_TRACE(Describe(ends, bufsize) + (loop == kFed ? ", fed" : ""));
                RunResult r = RunLoop(data, ends, bufsize, loop);
                EXPECT_TRUE(r.faults.empty()) << r.faults[0];
                EXPECT_LE(r.maxAsked, bufsize == kDefaultSize ? kOwnReadSize : bufsize);
                ASSERT_EQ(2u, r.lines.size());
                EXPECT_TRUE(r.lines[0] == l1);
                EXPECT_TRUE(r.lines[1] == l2);
            }
        }
    }
}

// A line of several MB with CRs strewn through it, over many small reads.
TEST(LineInputTest, LineAcrossManyReads)
{
    std::string want = Payload(3 * 1024 * 1024 + 17, 5);
    std::string data;
    for (size_t i = 0; i < want.size(); ++i) {
        if (i % 1000 == 999)
            data += '\r';
        data += want[i];
    }
    data += "\r\nend\n";

    size_t served = 0;
    LineInput in(
        [&](char *buf, size_t cap) -> size_t {
            // Uneven reads, never more than asked for.
            size_t n = std::min({cap, data.size() - served, size_t(1) + (served * 7) % 4093});
            std::memcpy(buf, data.data() + served, n);
            served += n;
            return n;
        },
        kCtrlZEnds, 4096);
    std::string line;
    ASSERT_FALSE(AtEnd(in));
    line = NextLine(in);
    EXPECT_EQ(want.size(), line.size());
    EXPECT_TRUE(line == want);
    ASSERT_FALSE(AtEnd(in));
    line = NextLine(in);
    EXPECT_EQ("end", line);
    EXPECT_TRUE(AtEnd(in));
}

// Many lines in large reads: line ends listed ahead in stretches, dense
// (empty lines, a few bytes apart) and sparse, each kind of line end, and
// lines across the reads and the stretches, against a plain split.
TEST(LineInputTest, ManyLinesInLargeReads)
{
    std::string data;
    std::vector<std::string> want;
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    while (data.size() < 300000) {
        const uint32_t kind = next(10);
        std::string line(kind == 0 ? 0 : kind < 4 ? next(6) : next(200), 'a');
        for (char &c : line)
            c = static_cast<char>('a' + next(26));
        std::string raw = line;
        if (kind == 9 && !line.empty())
            raw.insert(next(static_cast<uint32_t>(line.size())), "\r");
        raw += next(3) == 0 ? "\r\n" : "\n";
        data += raw;
        want.push_back(line);
    }
    for (size_t chunk : {size_t(1) << 20, size_t(5000), size_t(4097)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        std::vector<size_t> ends;
        for (size_t e = chunk; e < data.size(); e += chunk)
            ends.push_back(e);
        ends.push_back(data.size());
        for (Loop loop : {kPulled, kFed}) {
            RunResult r = RunLoop(data, ends, kDefaultSize, loop);
            EXPECT_EQ(std::vector<std::string>{}, r.faults);
            ASSERT_EQ(want.size(), r.lines.size());
            for (size_t i = 0; i < want.size(); i++)
                ASSERT_EQ(want[i], r.lines[i]) << "line " << i + 1 << (loop == kFed ? ", fed" : "");
        }
    }
}

// A line held whole by one read is handed on where it lies in the read
// buffer, a CR LF end included; one that spans reads or holds another CR is
// put together in the one buffer kept for that.
TEST(LineInputTest, LinesAreSeenInPlaceOrJoined)
{
    const std::vector<std::string> chunks = {"first line\nx\n\nthi", "rd\r\n", "wi\rth cr\ncrlf\r\n\r\nlast"};
    size_t next = 0;
    LineInput in([&](char *buf, size_t cap) -> size_t {
        if (next == chunks.size())
            return 0;
        const std::string &c = chunks[next++];
        EXPECT_LE(c.size(), cap);
        std::memcpy(buf, c.data(), c.size());
        return c.size();
    });
    const struct {
        std::string text;
        bool joined;
    } want[] = {{"first line", false}, {"x", false}, {"", false}, {"third", true}, {"with cr", true}, {"crlf", false}, {"", false}, {"last", true}};
    for (const auto &w : want) {
        SCOPED_TRACE("line '" + w.text + "'");
        ASSERT_FALSE(AtEnd(in));
        std::string_view line = NextLine(in);
        EXPECT_EQ(w.text, line);
        if (w.joined) {
            EXPECT_EQ(in.joined.data.get(), line.data());
        } else {
            EXPECT_GE(line.data(), in.buf.get());
            EXPECT_LE(line.data() + line.size(), in.buf.get() + in.len);
        }
    }
    EXPECT_TRUE(AtEnd(in));
}

// A failed read surfaces from the call that made it; the partial line is
// never handed out.
TEST(LineInputTest, SourceFailurePropagates)
{
    struct ReadFailed {};
    int calls = 0;
    LineInput in([&](char *buf, size_t) -> size_t {
        if (++calls == 1) {
            std::memcpy(buf, "a\nb", 3);
            return 3;
        }
        throw ReadFailed{};
    });
    std::string line;
    ASSERT_FALSE(AtEnd(in));
    line = NextLine(in);
    EXPECT_EQ("a", line);
    ASSERT_FALSE(AtEnd(in));
    EXPECT_THROW(NextLine(in), ReadFailed);
}

// A read is copied fastest into a buffer that starts a page, as the
// file's bytes do in theirs: the buffer of every size starts one.
TEST(LineInputTest, TheReadBufferStartsAPage)
{
    for (size_t size : {size_t(1), size_t(4096), kReadSize}) {
        LineInput in([](char *, size_t) { return size_t(0); }, kCtrlZEnds, size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(in.buf.get()) % 4096, 0u) << size;
    }
}

} // namespace
