// The entry: the arguments, the run, the report when it failed, and the
// exit code.
#include "run.h"

#include "CmdLin.h"
#include "cmdline_split.h"
#include "ioerror.h"
#include "platform.h"

namespace {

// The arguments without the program's own name. Where the system hands
// over one command line, it is split by the program's own rule; an empty
// argument, which that rule never makes, is dropped from argv too.
ArgList Arguments(int argc, char **argv)
{
    if (std::optional<std::string> line = platform::CommandLine()) {
        ArgList args = SplitCommandLine(*line, platform::IsLeadByte);
        if (!args.empty())
            args.erase(args.begin());
        return args;
    }
    ArgList args;
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '\0')
            args.emplace_back(argv[i]);
    return args;
}

void Report(const IOError &e)
{
    std::string report = ErrorReport(e, platform::ProgramName());
    platform::ToReportCodePage(report);
    platform::WriteAll(platform::StdErr(), report.data(), report.size());
}

} // namespace

int main(int argc, char **argv)
{
    platform::Init();
    Run run = StartRun(Arguments(argc, argv));
    try {
        int code = Filter(run);
        // Every line read has its record; now end the way the request asked.
        if (int request = platform::StopRequest())
            platform::ExitByStopRequest(request);
        return code;
    } catch (const IOError &e) {
        AbandonRun(run);
        Report(e);
        FlushQuietly(run.err);
        return 1;
    }
}
