/*
 * Throws IOError for failed reads and starts, and words the reports that end the run. The
 * ErrorReport overloads build a CRLF-ended report from a class name, a message, an offset and a
 * module.
 */
#include "ioerror.h"

#include <cstdio>

#include "platform.h"

// Kept out of line so that the return address is the point in the caller that raised the error.
__attribute__((noinline)) void RaiseIOError(int code)
{
    throw IOError{code, platform::ImageOffset(__builtin_return_address(0)), 1};
}

void RaiseStartFailure(int code, int systemError)
{
    // Gives no offset, and the exit code depends on whether the platform counts the failure as a
    // missing program.
    throw IOError{code, 0, platform::MissingProgram(code) ? 127 : 126, systemError};
}

std::string ErrorMessage(int code)
{
    // A system error number with no code of its own, negated by the platform.
    if (code < 0)
        return "I/O error " + std::to_string(-static_cast<int64_t>(code));
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    }
    return "I/O error " + std::to_string(code);
}

std::string ErrorReport(const IOError &e, const std::string &module)
{
    return ErrorReport("EInOutError", ErrorMessage(e.code), e.where, module);
}

std::string StartFailureReport(const std::string &program, int systemError)
{
    return "chronoscriber: cannot run '" + program + "': " + platform::SystemErrorText(systemError, program) +
           platform::kHelpLineEnd;
}

std::string ErrorReport(const std::string &className, std::string message, uintptr_t where,
                        const std::string &module)
{
    char at[32];
    // Writes only the low 32 bits of the offset, as eight upper-case hex digits.
    snprintf(at, sizeof at, "%08X", static_cast<unsigned>(where));
    if (message.empty() || message.back() != '.')
        message += '.';
    std::string r = "Exception " + className + " in module " + module + " at " + at + ".\r\n" +
                    message + "\r\n\r\n";
    // The report never exceeds 1023 bytes, even when the cut falls in its closing line ends.
    if (r.size() > 1023)
        r.resize(1023);
    return r;
}
