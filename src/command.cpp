#include "command.h"

#include "ioerror.h"
#include "lineinput.h"
#include "linewalk.h"

namespace {

ByteSource StreamSource(platform::Child &child, const CommandSink &sink, int stream)
{
    return [&child, &sink, stream](char *buf, size_t cap) {
        size_t got = 0;
        int err = platform::ReadCommand(child, stream, buf, cap, got);
        if (err != 0)
            RaiseIOError(err);
        sink.read(stream, got);
        return got;
    };
}

// Hands on the lines the reads of a stream brought; a stream that has
// ended is closed.
void TakeLines(LineInput &in, int stream, const CommandSink &sink, platform::Child &child)
{
    for (;;) {
        // The lines that need no joining first, all at once.
        std::string_view line = TakePlainLines(in);
        if (!line.empty()) {
            ForEachLine(line, [&sink, stream](PaddedLine l) { sink.paddedLine(stream, l); });
            continue;
        }
        if (!TakeLine(in, line))
            break;
        sink.line(stream, line);
    }
    if (Drained(in))
        platform::CloseCommandStream(child, stream);
}

// The run ends where the reads got to, as it does on its input: a stream
// still open is cut short there, and closed.
void EndReads(LineInput in[2], const CommandSink &sink, platform::Child &child)
{
    for (int stream : {kOutStream, kErrStream}) {
        CutShort(in[stream]);
        TakeLines(in[stream], stream, sink, child);
    }
}

} // namespace

CommandEnd RunCommand(const std::vector<std::string> &args, const std::string &line, bool apart,
                      CRRule cr, const CommandSink &sink, platform::Child &child)
{
    int err = platform::StartCommand(args, line, apart, child);
    if (err != 0)
        RaiseStartFailure(err, child.startError);
    sink.started();
    // Binary output (cat, a diff) may hold a Ctrl-Z: only standard input
    // ends at one.
    LineInput in[2] = {LineInput(StreamSource(child, sink, kOutStream), kCtrlZIsAByte, kReadSize, cr),
                       LineInput(StreamSource(child, sink, kErrStream), kCtrlZIsAByte, kReadSize, cr)};
    for (;;) {
        sink.flush();
        int what;
        const int64_t due = sink.quietDue ? sink.quietDue() : platform::kNoDeadline;
        if ((err = platform::WaitForCommand(child, what, due)) != 0)
            RaiseIOError(err);
        if (what == platform::kQuiet) {
            sink.quiet();
            continue;
        }
        // Streams still open at the command's end are held by a program
        // it left running, two seconds after a request.
        if (what == platform::kCommandExited) {
            EndReads(in, sink, child);
            return CommandEnd{false, child.code, child.signal};
        }
        if (what == platform::kStopRequested && platform::StopRequest() == 0) {
            platform::PassOnStopRequest(child);
            continue;
        }
        // A second request ends the command first, where the system lets it.
        if (what == platform::kStopRequested) {
            bool ended = platform::EndCommand(child);
            EndReads(in, sink, child);
            return ended ? CommandEnd{false, child.code, child.signal} : CommandEnd{true, 0, 0};
        }
        ReadOnce(in[what]);
        TakeLines(in[what], what, sink, child);
    }
}
