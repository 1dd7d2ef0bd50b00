#include "Chronoscriber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lineinput.h"
#include "outstream.h"
#include "parstext.h"
#include "wordscan.h"

const char UsageText[] =
    "Usage: Chronoscriber  [OutFileName] [/switches]\r\n"
    "Inserts timestamps at start of lines piped into this program\r\n"
    "/P Ping Mode - parses ping command\r\n"
    "/Xn Parses out only token n from input line\r\n"
    "/Tn Trims off first n characters of input line or token\r\n"
    "/F Only timestamp first line, then indent the rest\r\n"
    "/E Also write timestamp to STDERR (usually screen unless redirected)\r\n";

// A line for scripts and package tools, so it ends the Unix way.
const char VersionText[] = "chronoscriber " CHRONOSCRIBER_VERSION "\n";

__attribute__((noinline)) void RaiseIOError(int code)
{
    throw IOError{code, platform::ImageOffset(__builtin_return_address(0))};
}

std::string StampSeparator(const std::optional<std::string> &locale)
{
    if (!locale || locale->size() > 1)
        return ":";
    return *locale;
}

namespace {

void AppendDigits(std::string &out, int value, int width)
{
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        out.push_back('-');
    for (int i = n; i < width; i++)
        out.push_back('0');
    while (n > 0)
        out.push_back(digits[--n]);
}

} // namespace

void FormatStamp(const platform::LocalTime &t, const std::string &sep, std::string &out)
{
    out.clear();
    AppendDigits(out, t.year, 4);
    out.push_back('-');
    AppendDigits(out, t.month, 2);
    out.push_back('-');
    AppendDigits(out, t.day, 2);
    // In the first second after midnight the stamp is the date alone.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return;
    out.push_back(' ');
    AppendDigits(out, t.hour, 2);
    out += sep;
    AppendDigits(out, t.minute, 2);
    out += sep;
    AppendDigits(out, t.second, 2);
}

Transforms ReadTransforms(const ArgList &args)
{
    Transforms tf;
    tf.pick = SwitchPresent(args, 'X');
    tf.pickIndex = SwitchValue(args, 'X');
    tf.trim = SwitchPresent(args, 'T');
    tf.trimCount = SwitchValue(args, 'T');
    tf.ping = SwitchPresent(args, 'P');
    return tf;
}

namespace {

// Token n of the line; with n of 0 or less no token is ever cut, and the
// line becomes the empty token.
void PickToken(int32_t n, std::string_view &line)
{
    if (n <= 0) {
        line = line.substr(0, 0);
        return;
    }
    size_t start, len;
    FindNthToken(line, n, ' ', start, len);
    line = line.substr(start, len);
}

void TrimFront(int32_t n, std::string_view &line)
{
    if (n > 0)
        line.remove_prefix(std::min(line.size(), static_cast<size_t>(n)));
}

// Position of the first word in line at or after from; npos when there is
// none. Starts are tried sixty-four at a time for the word's first two
// bytes and its last (two let through too many in text: "t re" for
// "time"), in four windows of sixteen, the last pulled back so as not to
// pass the last start: a line of a few dozen bytes costs no loop branch.
// Only where all three bytes match is the word compared; its length is a
// constant, so that needs no library call.
template <size_t N>
size_t Find(std::string_view line, const char (&word)[N], size_t from)
{
    const size_t n = N - 1;
    static_assert(n >= 2, "a word of two bytes or more");
    const char *p = line.data();
    if (from + n > line.size())
        return std::string::npos;
    const size_t last = line.size() - n;   // the last start the word fits at
    if (last < 15) {
        for (; from <= last; from++)
            if (memcmp(p + from, word, n) == 0)
                return from;
        return std::string::npos;
    }
    const Bytes16 first = Repeat16(word[0]), second = Repeat16(word[1]), end = Repeat16(word[n - 1]);
    for (size_t b = from; b <= last; b += 64) {
        uint64_t starts = 0;   // bit i for the start b + i
        for (size_t k = 0; k < 64; k += 16) {
            size_t s = std::min(b + k, last - 15);
            uint64_t lanes = Lanes((Load16(p + s) == first) & (Load16(p + s + 1) == second) &
                                   (Load16(p + s + n - 1) == end));
            starts |= s >= b ? lanes << (s - b) : lanes >> (b - s);
        }
        if (last - b < 63)
            starts &= (2ull << (last - b)) - 1;
        for (; starts != 0; starts &= starts - 1) {
            size_t at = b + static_cast<size_t>(__builtin_ctzll(starts));
            if (memcmp(p + at, word, n) == 0)
                return at;
        }
    }
    return std::string::npos;
}

// A ping reply keeps only its round-trip time: "time=14ms TTL=57" gives 14.
// The 999 bytes cut after "ms " leave a second piece, tail, only on a line
// longer than that.
void PingTime(std::string_view &line, std::string_view &tail)
{
    // "timed out" holds "time", so it cannot stand before the first "time".
    size_t p = Find(line, "time", 0);
    if (p == std::string::npos || Find(line, "timed out", p) != std::string::npos)
        return;
    size_t start = std::min(p + 5, line.size());
    size_t q = Find(line, "ms ", start);
    if (q == std::string::npos || line.size() - q <= 999) {
        line = line.substr(start, q == std::string::npos ? std::string::npos : q - start);
        return;
    }
    tail = line.substr(q + 999);
    line = line.substr(start, q - start);
}

} // namespace

void ApplyTransforms(const Transforms &tf, std::string_view &line, std::string_view &tail)
{
    tail = line.substr(line.size());
    if (tf.pick)
        PickToken(tf.pickIndex, line);
    if (tf.trim)
        TrimFront(tf.trimCount, line);
    if (tf.ping)
        PingTime(line, tail);
}

std::string ErrorMessage(int code)
{
    // A system error number with no code of its own, negated by the platform.
    if (code < 0)
        return "I/O error " + std::to_string(-static_cast<int64_t>(code));
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    }
    return "I/O error " + std::to_string(code);
}

std::string ErrorReport(const IOError &e, const std::string &module)
{
    char where[32];
    snprintf(where, sizeof where, "%08X", static_cast<unsigned>(e.where));
    std::string msg = ErrorMessage(e.code);
    if (msg.empty() || msg.back() != '.')
        msg += '.';
    std::string r = "Exception EInOutError in module " + module + " at " + where + ".\r\n" + msg +
                    "\r\n\r\n";
    if (r.size() > 1023)
        r.resize(1023);
    return r;
}

namespace {

// Room for the quoted stamp and the comma: the stamp is 19 bytes at most.
const size_t kPrefixRoom = 32;

// Run state from start-up to exit.
struct Run {
    ArgList args;
    OutStream out;                 // standard output
    OutStream err;                 // standard error
    OutStream file;                // the output file, once open
    bool outFileOpen = false;
    bool echoStamp = false;
    bool firstOnly = false;
    bool firstLine = true;
    Transforms transforms;
    std::string separator;
    std::string stamp;
    // '"' stamp '","', remade with the stamp; the array is larger than any
    // prefix, so that it is copied whole, in a fixed number of moves.
    char prefix[kPrefixRoom] = {};
    size_t prefixLen = 0;
    int64_t stampSecond = -1;      // the clock second the stamp was made for
};

OutStream &Records(Run &run)
{
    return run.outFileOpen ? run.file : run.out;
}

// Everything pending leaves before a read that may wait, so nothing sits in
// memory while the input is idle.
size_t ReadInput(Run &run, char *buf, size_t cap)
{
    Flush(run.err);
    Flush(Records(run));
    size_t got = 0;
    int err = platform::Read(platform::StdIn(), buf, cap, got);
    if (err != 0)
        RaiseIOError(err);
    return got;
}

void OpenOutFile(Run &run, const std::string &name)
{
    platform::Handle h;
    int err = platform::CreateOutput(name, h);
    if (err != 0)
        RaiseIOError(err);
    run.file = OpenStream(h);
    run.outFileOpen = true;
}

void CloseOutFile(Run &run)
{
    run.outFileOpen = false;
    Flush(run.file);
    int err = platform::Close(run.file.handle);
    if (err != 0)
        RaiseIOError(err);
}

void UpdateStamp(Run &run)
{
    platform::WallClock now = platform::Now();
    if (now.seconds == run.stampSecond)
        return;
    run.stampSecond = now.seconds;
    FormatStamp(platform::ToLocal(now.seconds), run.separator, run.stamp);
    std::string p = "\"" + run.stamp + "\",\"";
    run.prefixLen = std::min(p.size(), kPrefixRoom);
    memcpy(run.prefix, p.data(), run.prefixLen);
}

void WriteRecord(Run &run, std::string_view line, std::string_view tail)
{
    OutStream &rec = Records(run);
    if (run.firstOnly && !run.firstLine)
        Put(rec, "      ", 6);
    else
        PutShort<kPrefixRoom>(rec, run.prefix, run.prefixLen);
    run.firstLine = false;
    Put(rec, line.data(), line.size());
    if (!tail.empty())
        Put(rec, tail.data(), tail.size());
    Put(rec, "\"", 1);
    EndLine(rec);
}

int Filter(Run &run)
{
    if (SwitchPresent(run.args, 'H') || LongSwitchPresent(run.args, "help")) {
        Put(run.out, UsageText, sizeof UsageText - 1);
        Flush(run.out);
        return 0;
    }
    if (LongSwitchPresent(run.args, "version")) {
        Put(run.out, VersionText, sizeof VersionText - 1);
        Flush(run.out);
        return 0;
    }
    run.echoStamp = SwitchPresent(run.args, 'E');
    run.firstOnly = SwitchPresent(run.args, 'F');
    if (PlainParamCount(run.args) >= 1)
        OpenOutFile(run, PlainParam(run.args, 1));
    // Only now: a request to stop while a FIFO output still waits for its
    // reader must end the process as usual.
    platform::CatchStopRequests();
    run.separator = StampSeparator(platform::LocaleTimeSeparator());
    run.transforms = ReadTransforms(run.args);

    LineInput in([&run](char *buf, size_t cap) { return ReadInput(run, buf, cap); });
    while (!AtEnd(in)) {
        std::string_view line = NextLine(in);
        std::string_view tail;
        ApplyTransforms(run.transforms, line, tail);
        UpdateStamp(run);
        if (run.echoStamp) {
            Put(run.err, run.stamp);
            EndLine(run.err);
        }
        WriteRecord(run, line, tail);
    }
    if (run.outFileOpen)
        CloseOutFile(run);
    Flush(run.out);
    Flush(run.err);
    return 0;
}

} // namespace

int ChronoscriberMain(int argc, char **argv)
{
    platform::Init();
    Run run;
    run.args = platform::Arguments(argc, argv);
    run.out = OpenStream(platform::StdOut());
    run.err = OpenStream(platform::StdErr());
    try {
        int code = Filter(run);
        // Every line read has its record; now end the way the request asked.
        if (int request = platform::StopRequest())
            platform::ExitByStopRequest(request);
        return code;
    } catch (const IOError &e) {
        if (run.outFileOpen) {
            FlushQuietly(run.file);
            platform::Close(run.file.handle);
        }
        FlushQuietly(run.out);
        std::string report = ErrorReport(e, platform::ProgramName());
        platform::ToReportCodePage(report);
        platform::WriteAll(platform::StdErr(), report.data(), report.size());
        FlushQuietly(run.err);
        return 1;
    }
}
