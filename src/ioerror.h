// The one exception the program throws, an I/O failure unwound to the top
// of the run, and the report that ends the run with it.
#pragma once

#include <cstdint>
#include <string>

struct IOError {
    int code;
    uintptr_t where;       // offset of the failing call in the program image
    int exitCode = 1;      // what the program exits with after the report
    int startError = 0;    // a command that could not be started: the
                           // system's error number
};

// Raises the I/O error for code, recording the caller as the failure point;
// the program exits with 1.
[[noreturn]] void RaiseIOError(int code);

// The same for a command that could not be started (code, and the
// system's own number), after which the program exits with 127 when its
// program is not there and 126 otherwise, as other programs that run a
// command do.
[[noreturn]] void RaiseStartFailure(int code, int systemError);

// The wording of an error code, and the whole report for it.
std::string ErrorMessage(int code);
std::string ErrorReport(const IOError &e, const std::string &module);

// The report of a command that could not be started, as those programs
// give it: one line that names the program as written and says why, in the
// system's words.
std::string StartFailureReport(const std::string &program, int systemError);

// The report of an exception of class className raised at where, the
// message given a full stop where it has none.
std::string ErrorReport(const std::string &className, std::string message, uintptr_t where,
                        const std::string &module);
