// The whole transform step for any switches and lines: no crash, a line
// never grows, and the result equals the steps done the plain way, /X
// (whatever n) as n NextToken cuts, /R by a regular expression. The forms
// for lines of the read buffer, each with the walk that feeds it, equal
// the forms for any line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "lineinput.h"
#include "linewalk.h"
#include "next_token.h"
#include "options.h"
#include "transforms.h"

namespace {

// Step X done the slow way: n cuts, one after another. Past the length of
// the line every cut meets the empty text (each cut on a non-empty text
// shortens it, which fuzz_nexttoken checks) and changes nothing, so a huge n
// is cut to that many.
void NaivePick(int32_t n, std::string &line, std::string &token)
{
    long long cuts = n;
    long long enough = static_cast<long long>(line.size()) + 2;
    if (cuts > 4096 && cuts > enough)
        cuts = enough;
    for (long long i = 0; i < cuts; i++)
        NextToken(line, token, ' ');
    line = token;
}

// Step R as it reads: the leftmost '=' or '<' that starts a time.
void NaiveRtt(std::string &line)
{
    static const std::regex rtt("([=<])([0-9]+([.,][0-9]+)?) *ms(?![A-Za-z])");
    std::smatch m;
    if (std::regex_search(line, m, rtt))
        line = (m[1] == "<" ? "<" : "") + m[2].str();
}

// The four steps as the rules word them, with the library's own search.
void NaiveApply(const Transforms &tf, std::string &line, std::string &token)
{
    if (tf.pick)
        NaivePick(tf.pickIndex, line, token);
    if (tf.trim && tf.trimCount > 0)
        line.erase(0, static_cast<size_t>(tf.trimCount));
    if (tf.ping && line.find("timed out") == std::string::npos) {
        size_t p = line.find("time");
        if (p != std::string::npos) {
            line.erase(0, p + 5);
            size_t q = line.find("ms ");
            if (q != std::string::npos)
                line.erase(q, 999);
        }
    }
    if (tf.rtt)
        NaiveRtt(line);
}

// The token of a padded line with AVX2 equal to that of the plain line.
struct TokenWide {
    int32_t n;

    WIDE_SCANS void operator()(PaddedLine line) const
    {
        if (n < 1)
            return;
        PaddedLine got = line;
        PickTokenWide(n, NthStart(n), got);
        std::string_view want = line;
        PickToken(n, want);
        if (got.text != want)
            abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    ArgList args;
    size_t nargs = fdp.ConsumeIntegralInRange<size_t>(0, 4);
    for (size_t i = 0; i < nargs; i++) {
        std::string a = fdp.ConsumeRandomLengthString(24);
        if (!a.empty())
            args.push_back(a);
    }
    Transforms tf = ReadOptions(args).transforms;

    std::string rest = fdp.ConsumeRemainingBytesAsString();
    std::string naiveToken, scratch;
    size_t start = 0;
    // Line by line, as the run does: the token lives across lines. Only the
    // lines are compared; what the token holds is the step's own business.
    while (start <= rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string line = rest.substr(start, end - start);
        start = end + 1;

        std::string_view got = line;
        std::string want = line;
        ApplyTransforms(tf, got, scratch);
        NaiveApply(tf, want, naiveToken);
        if (got != want)
            abort();
        // A piece of the line, or of scratch where /P joined two.
        const char *lineEnd = line.data() + line.size();
        const char *scratchEnd = scratch.data() + scratch.size();
        if ((got.data() < line.data() || got.data() + got.size() > lineEnd) &&
            (got.data() < scratch.data() || got.data() + got.size() > scratchEnd))
            abort();
    }

    // The lines as one read brings them, each ended by LF, the zeroed
    // slack after the last.
    std::string buf = rest + "\n";
    const size_t readSize = buf.size();
    buf.append(kScanSlack, '\0');
    const std::string_view lines(buf.data(), readSize);
    auto same = [](std::string_view line, std::string_view got, auto plain) {
        std::string_view want = line;
        plain(want);
        if (got != want)
            abort();
    };
    ForEachLine(lines, [&](PaddedLine line) {
        PaddedLine got = line;
        PickToken(tf.pickIndex, got);
        same(line, got, [&tf](std::string_view &v) { PickToken(tf.pickIndex, v); });
    });
    if (HasWideScans())
        ForEachLineWide(lines, TokenWide{tf.pickIndex});
    auto ping = [&](std::string_view line, size_t place) {
        std::string_view got = line;
        std::string inPlaceScratch;
        PingTimeAt(got, place, inPlaceScratch);
        same(line, got, [&scratch](std::string_view &v) { PingTime(v, scratch); });
    };
    auto rtt = [&](PaddedLine line, size_t place) {
        PaddedLine got = line;
        RoundTripTimeAt(got, place);
        same(line, got, [](std::string_view &v) { RoundTripTime(v); });
    };
    ForEachLineWithWord(lines, "time", ping);
    ForEachLineWithWord(lines, "ms", rtt);
    if (HasWideScans()) {
        ForEachLineWithWordWide(lines, "time", ping);
        ForEachLineWithWordWide(lines, "ms", rtt);
    }
    return 0;
}
