// Every switch of the command line, read once at start-up into one value.
// Nothing else in the program asks about the arguments.
//
// A switch is '/' or '-' and a letter, in either case, anywhere among the
// arguments; the first of a letter wins. A long option (--append, --token=3)
// is an occurrence of its letter where it stands, so "--token=2 /X3" keeps
// token 2. --output, which has no letter, names the output file whatever
// the name looks like, before any plain parameter. After "--" nothing is a
// switch.
//
// /C (or --command), an argument of its own before any "--", ends this
// program's arguments: what follows is a command to run, its program's name
// first, whatever it looks like.
#pragma once

#include <optional>
#include <string>

#include "CmdLin.h"
#include "stamp.h"
#include "transforms.h"

struct Options {
    // A long option that does not exist or lacks its value, or a /N name
    // with a % the pattern does not know: the line that refuses the run,
    // without the program's name. Empty when all is well.
    std::string refusal;
    bool usage = false;        // /H: the seven lines
    bool help = false;         // --help, /?, -?
    bool version = false;      // --version
    bool echo = false;         // /E
    bool firstOnly = false;    // /F
    bool quote = false;        // /Q
    bool append = false;       // /A
    bool rotate = false;       // /N: outFile is a pattern of names
    bool elapsed = false;      // /L: a field of the seconds since the start
    bool delta = false;        // /D: a field of the seconds since the last line
    bool json = false;         // /J: JSON records instead of CSV ones
    bool stream = false;       // /O: each record names its stream
    bool splitCR = false;      // /K: a CR not followed by LF ends a line too
    bool stripCodes = false;   // /B: terminal control sequences removed
    // /Wn: the seconds of silence after which a record says so, and again
    // at every further n; 0 without /W.
    int32_t idle = 0;
    bool summary = false;      // /M: a summary on standard error at the end
    ArgList command;           // /C: the program to run and its arguments
    size_t commandAt = 0;      // the index of the program's name among the
                               // arguments given
    // The command as written on the command line, where the system hands
    // the line over as one string (Windows).
    std::string commandLine;
    std::string outFile;       // --output's name, else the first plain
                               // parameter; empty for none
    StampLayout layout;        // /I /U /Sn (the separator is the default)
    Transforms transforms;     // /Xn /Tn /P /R

    // A log that looks after itself, with an output file: none of them
    // without one. Long options only.
    uint64_t maxSize = 0;      // --max-size: bytes a file may hold; 0 for no limit
    int32_t keep = 0;          // --keep: files kept; 0 for all
    std::string link;          // --link: the link to the file being written
    std::string onClose;       // --on-close: the command run on each closed file
};

// The arguments without the program's name, and where the system hands
// the command line over as one string, that line, from which the command
// is taken as written. An empty argument before the command, which the
// Windows splitting rule never makes, is left out, so that it is no file
// name.
Options ReadOptions(const ArgList &args, const std::optional<std::string> &line = std::nullopt);
