// A command run by this program: its standard output and standard error
// cut into lines, each handed on the moment its end arrives, until both
// have ended and the command has exited.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bytescan.h"
#include "lineinput.h"
#include "platform.h"

// The command's streams as the sink sees them.
enum : int {
    kOutStream = 0,
    kErrStream = 1,
};

// What the run does with the command's output.
struct CommandSink {
    std::function<void()> started;              // the command is running
    std::function<void()> flush;                // the run is about to wait
    std::function<void(int stream, size_t got)> read;   // a read of a stream returned
    // With /W: when a silence on both streams is due to be recorded, and
    // its record. Without them the wait has no deadline.
    std::function<int64_t()> quietDue;
    std::function<void()> quiet;
    // A line without its end: one that lies in the read buffer is padded.
    std::function<void(int stream, std::string_view line)> line;
    std::function<void(int stream, PaddedLine line)> paddedLine;
};

struct CommandEnd {
    bool stopped;      // a stop request ended the run, the command left to it
    int code;          // the command's exit code, or 128 + the signal
    int signal;        // the signal that ended it, 0 when it exited
};

// Starts the command (args, or line where the system takes one string),
// its standard error on the same stream as its output unless kept apart,
// and hands on its lines, a CR read by the rule cr, until the run ends;
// raises the I/O error of a failed start or read. The child is the
// caller's, so that the command's streams can be closed on the way out
// after an error.
CommandEnd RunCommand(const std::vector<std::string> &args, const std::string &line, bool apart,
                      CRRule cr, const CommandSink &sink, platform::Child &child);
