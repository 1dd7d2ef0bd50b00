// What one line costs, piece by piece: the figures bench/run measures for
// the whole program are the sum of these, the system calls and the clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stamp.h"
#include "options.h"
#include "transforms.h"
#include "lineinput.h"
#include "outstream.h"
#include "records.h"

namespace {

// Lines like bench/run's corpus: words and numbers, a quarter ping replies.
std::vector<std::string> SampleLines()
{
    static const char *words[] = {"build", "step", "passed", "failed", "warning", "request",
                                  "reply", "server", "packet", "timeout", "retry", "the"};
    std::vector<std::string> lines;
    unsigned seed = 1;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 4096; i++) {
        std::string l;
        if (next(4) == 0) {
            l = "Reply from 10.0." + std::to_string(next(256)) + "." + std::to_string(next(256)) +
                ": bytes=32 time=" + std::to_string(1 + next(300)) + "ms TTL=" +
                std::to_string(40 + next(88));
        } else {
            size_t width = 48 + next(40);
            while (l.size() < width - 8) {
                l += l.empty() ? "" : " ";
                l += next(5) == 0 ? std::to_string(next(100000)) : words[next(12)];
            }
        }
        lines.push_back(l);
    }
    return lines;
}

std::string Joined(const std::vector<std::string> &lines, const char *end)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

// Cutting a buffer into lines, fed in reads of the program's size.
void LineSplit(benchmark::State &state, const char *end)
{
    const std::vector<std::string> lines = SampleLines();
    const std::string data = Joined(lines, end);
    std::string_view line;
    for (auto _ : state) {
        size_t served = 0;
        LineInput in([&](char *buf, size_t cap) {
            size_t n = std::min(cap, data.size() - served);
            memcpy(buf, data.data() + served, n);
            served += n;
            return n;
        });
        while (!AtEnd(in)) {
            line = NextLine(in);
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK_CAPTURE(LineSplit, LF, "\n");
BENCHMARK_CAPTURE(LineSplit, CRLF, "\r\n");

// The one clock read every line makes.
void ClockRead(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Now());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClockRead);

// Stamp text, made once per second of the clock.
void StampText(benchmark::State &state)
{
    platform::LocalTime t{2024, 3, 5, 9, 7, 3, 0};
    const StampLayout layout;
    std::string stamp;
    for (auto _ : state) {
        t.second = (t.second + 1) % 60;
        FormatStamp(t, layout, stamp);
        benchmark::DoNotOptimize(stamp.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StampText);

// Stamp text with the conversion to local time it needs.
void StampTextLocal(benchmark::State &state)
{
    int64_t second = 1709629623;
    const StampLayout layout;
    std::string stamp;
    for (auto _ : state) {
        FormatStamp(platform::ToLocal(second++), layout, stamp);
        benchmark::DoNotOptimize(stamp.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StampTextLocal);

// The line transforms on the sample lines.
void Transform(benchmark::State &state, ArgList args)
{
    const std::vector<std::string> lines = SampleLines();
    const Transforms tf = ReadOptions(args).transforms;
    std::string scratch;
    for (auto _ : state) {
        for (const std::string &l : lines) {
            std::string_view line = l;
            ApplyTransforms(tf, line, scratch);
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK_CAPTURE(Transform, none, ArgList{});
BENCHMARK_CAPTURE(Transform, X3, ArgList{"/X3"});
BENCHMARK_CAPTURE(Transform, P, ArgList{"/P"});
BENCHMARK_CAPTURE(Transform, T5, ArgList{"/T5"});
BENCHMARK_CAPTURE(Transform, R, ArgList{"/R"});

// The pieces of one record into the output buffer, written to the null
// device in blocks.
void Record(benchmark::State &state)
{
    const std::vector<std::string> lines = SampleLines();
    platform::Handle h;
    if (platform::CreateOutput("/dev/null", false, false, h) != 0) {
        state.SkipWithError("cannot open the null device");
        return;
    }
    OutStream out = OpenStream(h);
    Stamp stamp;
    UpdateStamp(stamp, platform::Now());
    const bool quote = state.range(0) != 0;
    for (auto _ : state) {
        for (const std::string &l : lines) {
            if (quote)
                WriteQuotedRecord(out, stamp, l);
            else
                WriteFullRecord(out, stamp, l);
        }
    }
    Flush(out);
    platform::Close(h);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(Record)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
