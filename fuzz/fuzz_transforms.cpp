// The whole transform step for any switches and lines: no crash, a line
// never grows, and /X (whatever n) equals n plain NextToken cuts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "Chronoscriber.h"
#include "parstext.h"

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
    Transforms tf = ReadTransforms(args);
    Transforms pickOnly;
    pickOnly.pick = tf.pick;
    pickOnly.pickIndex = tf.pickIndex;

    std::string rest = fdp.ConsumeRemainingBytesAsString();
    std::string token, naiveToken, wholeToken;
    size_t start = 0;
    // Line by line, as the run does: the token lives across lines.
    while (start <= rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string line = rest.substr(start, end - start);
        start = end + 1;

        std::string whole = line;
        ApplyTransforms(tf, whole, wholeToken);
        if (whole.size() > line.size())
            abort();

        if (tf.pick) {
            std::string picked = line, naive = line;
            ApplyTransforms(pickOnly, picked, token);
            NaivePick(tf.pickIndex, naive, naiveToken);
            if (picked != naive || token != naiveToken)
                abort();
        }
    }
    return 0;
}
