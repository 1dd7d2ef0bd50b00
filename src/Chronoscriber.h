// The timestamp filter: stamp text, records, line transforms, the error
// report, and the run from start-up to exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CmdLin.h"
#include "platform.h"

// The one exception: an I/O failure, unwound to the top of the run.
struct IOError {
    int code;
    uintptr_t where;       // offset of the failing call in the program image
};

// Raises the I/O error for code, recording the caller as the failure point.
[[noreturn]] void RaiseIOError(int code);

// Separator used between hour, minute and second, from what the locale says.
// Returns the separator text: one byte, or empty for none.
std::string StampSeparator(const std::optional<std::string> &locale);

// Stamp text: yyyy-mm-dd, then " hh:nn:ss" unless the time is 00:00:00.
void FormatStamp(const platform::LocalTime &t, const std::string &sep, std::string &out);

// What the switches X, T and P ask for, read once at start-up.
struct Transforms {
    bool pick = false;     // /X
    int32_t pickIndex = 0;
    bool trim = false;     // /T
    int32_t trimCount = 0;
    bool ping = false;     // /P
};

Transforms ReadTransforms(const ArgList &args);

// Reduces line to the part of it the switches keep, line then tail: tail
// is empty but where Ping Mode cuts its 999 bytes out of a longer line, and
// both view pieces of the line handed in.
void ApplyTransforms(const Transforms &tf, std::string_view &line, std::string_view &tail);

// The wording of an error code, and the whole report for it.
std::string ErrorMessage(int code);
std::string ErrorReport(const IOError &e, const std::string &module);

extern const char UsageText[];

// The whole run; answers the exit code.
int ChronoscriberMain(int argc, char **argv);
