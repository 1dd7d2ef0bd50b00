// Every call into the operating system goes through here. The rest of the
// program sees handles, byte counts and the program's own error codes:
// 0 for success, otherwise a code the error report knows how to word. A
// system error number with no code of its own comes negated, so that one
// which happens to equal a worded code (EIO is 5) is reported as
// "I/O error" and its number, not as that code's wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Handle = intptr_t;

// Codes of the run time itself, beside the mapped system error numbers.
enum : int {
    kFileNotAssigned = 102,
    kFileNotOpen = 103,
    kNotOpenForInput = 104,
    kNotOpenForOutput = 105,
};

// Once at start: signal dispositions, binary mode, and the like.
void Init();

// From now on an interrupt, terminate or hangup request only marks the run
// to stop: a read it interrupts answers as the end of the input.
void CatchStopRequests();

// What asked the run to stop (a signal, or a console control event), 0
// while nothing did.
int StopRequest();

// Ends the process the way the stop request would have ended it.
[[noreturn]] void ExitByStopRequest(int request);

// The program's arguments without its own name; empty ones dropped.
std::vector<std::string> Arguments(int argc, char **argv);

Handle StdIn();
Handle StdOut();
Handle StdErr();

// One read of at most cap bytes. Sets got (0 at the end of the input, which
// includes the closed end of a pipe and a read cut short by a stop request)
// and answers 0, or answers a code.
int Read(Handle h, char *buf, size_t cap, size_t &got);

// Writes all n bytes, retrying interruptions and short counts.
int WriteAll(Handle h, const char *buf, size_t n);

// Consoles and other character devices but the null device: written at
// every line end.
bool IsCharDevice(Handle h);

// Creates or truncates name for writing, readable but not writable by
// others while it is open.
int CreateOutput(const std::string &name, Handle &h);
int Close(Handle h);

// The clock second: the stamp shows no fraction, and rounds none up.
struct WallClock {
    int64_t seconds;       // a count only ToLocal needs to read back
};
struct LocalTime {
    int year, month, day, hour, minute, second;
};

WallClock Now();
LocalTime ToLocal(int64_t seconds);

// The locale's time separator as the locale writes it, or nothing when it
// cannot be read.
std::optional<std::string> LocaleTimeSeparator();

// The running program's file name without its directory.
std::string ProgramName();

// Puts the error report into the code page standard error is read in.
void ToReportCodePage(std::string &report);

// Offset of a code address from the start of the program image.
uintptr_t ImageOffset(const void *addr);

} // namespace platform
