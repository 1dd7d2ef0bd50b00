// The entry: the arguments, the run, the report when it failed, and the
// exit code.
#include "run.h"

#include <algorithm>
#include <new>

#include "CmdLin.h"
#include "cmdline_split.h"
#include "ioerror.h"
#include "options.h"
#include "platform.h"
#include "upkeep.h"

namespace {

// The arguments without the program's own name. Where the system hands
// over one command line, it is split by the program's own rule.
ArgList Arguments(int argc, char **argv, const std::optional<std::string> &line)
{
    if (line) {
        ArgList args = SplitCommandLine(*line);
        if (!args.empty())
            args.erase(args.begin());
        return args;
    }
    return ArgList(argv + std::min(argc, 1), argv + argc);
}

// The options, read from the line where the system hands over one.
Options ReadCommandLine(int argc, char **argv)
{
    const std::optional<std::string> line = platform::CommandLine();
    return ReadOptions(Arguments(argc, argv, line), line);
}

// The program of the command, as written: where the system hands over one
// line, as the system reads it there.
std::string CommandProgram(const Options &opts)
{
    return opts.commandLine.empty() ? opts.command[0] : ProgramAsWritten(opts.commandLine);
}

// After a failure: what can still be written is, then the run ends with
// the report and the exit code given.
int Fail(Run &run, std::string report, int exitCode)
{
    AbandonRun(run);
    platform::ToReportCodePage(report);
    platform::WriteAll(platform::StdErr(), report.data(), report.size());
    FlushQuietly(run.err);
    WriteSummary(run);
    return exitCode;
}

// What can still be written is, and the run ends as the stop request
// would have ended it; a command the request ends first, and its end is
// the run's.
int EndByStopRequest(Run &run)
{
    bool ended = platform::EndCommand(run.child);
    AbandonRun(run);
    FlushQuietly(run.err);
    WriteSummary(run);
    if (!ended)
        platform::ExitByStopRequest(platform::StopRequest());
    return run.child.code;
}

// A command line that cannot be read is refused before anything else is
// done: no file is made, no input read.
int Refuse(const std::string &why)
{
    std::string line = "chronoscriber: " + why + platform::kHelpLineEnd;
    platform::WriteAll(platform::StdErr(), line.data(), line.size());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    platform::Init();
    Options opts = ReadCommandLine(argc, argv);
    if (opts.refusal.empty())
        opts.refusal = LinkRefusal(opts.link);
    if (!opts.refusal.empty())
        return Refuse(opts.refusal);
    Run run = StartRun(opts);
    try {
        int code = Filter(run);
        WriteSummary(run);
        // Every line read has its record; now end the way the request
        // asked, unless it ended the command, whose end is the run's then.
        if (int request = platform::StopRequest(); request != 0 && !run.child.ended)
            platform::ExitByStopRequest(request);
        return code;
    } catch (const IOError &e) {
        // A write the stop request explains (the reader died of the same
        // Ctrl-C, or would not take the rest in time) ends the run by that
        // request. Any other failure is reported, stop or no stop: a full
        // disk must not go unsaid because a SIGTERM came with it.
        if (e.code == platform::kStopped)
            return EndByStopRequest(run);
        if (e.startError != 0)
            return Fail(run, StartFailureReport(CommandProgram(opts), e.startError), e.exitCode);
        return Fail(run, ErrorReport(e, platform::ProgramName()), e.exitCode);
    } catch (const std::bad_alloc &) {
        // Where the request came from is not known: the report names the
        // line loop, which made it. The memory it held is given back by now.
        uintptr_t where = platform::ImageOffset(reinterpret_cast<const void *>(&Filter));
        return Fail(run, ErrorReport("EOutOfMemory", "Out of memory.", where, platform::ProgramName()), 1);
    }
}
