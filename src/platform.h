// Every call into the operating system goes through here. The rest of the
// program sees handles, byte counts and the program's own error codes:
// 0 for success, otherwise a code the error report knows how to word. A
// system error number with no code of its own comes negated, so that one
// which happens to equal a worded code (EIO is 5) is reported as
// "I/O error" and its number, not as that code's wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using Handle = intptr_t;

// Codes of the run time itself, beside the mapped system error numbers.
enum : int {
    kNotOpenForInput = 104,
    kNotOpenForOutput = 105,
    // A write that a stop request explains: given up because the output
    // would not take the rest in time, or failed because the reader went
    // away (a closed pipe, a hung-up terminal), as it does when the same
    // Ctrl-C ends it; or an open it cut short. The run then ends by that
    // request, not with a report.
    kStopped = 1000,
};

// Once at start: signal dispositions, binary mode, and the like.
void Init();

// From now on an interrupt, terminate or hangup request only marks the run
// to stop: a read it interrupts answers as the end of the input. With
// commandFirst the first request is the command's instead (see
// PassOnStopRequest), the same signal again within a second is that same
// request, and only a second one stops the run; that one ends the command
// at once (see EndCommand).
void CatchStopRequests(bool commandFirst = false);

// What asked the run to stop (a signal, or a console control event), 0
// while nothing did.
int StopRequest();

// Ends the process the way the stop request would have ended it.
[[noreturn]] void ExitByStopRequest(int request);

// The command line as one string, where the system hands it over so and
// the program must split it by its own rule (Windows); nothing where the
// arguments come ready-made, as main's argv.
std::optional<std::string> CommandLine();

Handle StdIn();
Handle StdOut();
Handle StdErr();

// One read of at most cap bytes. Sets got (0 at the end of the input, which
// includes the closed end of a pipe, a terminal that hung up and a read cut
// short by a stop request)
// and answers 0, or answers a code.
int Read(Handle h, char *buf, size_t cap, size_t &got);

// Standard input read with a time limit (/W), in its own state: nothing on
// POSIX, which polls the handle; on Windows, whose anonymous pipes cannot
// be waited on with a time-out, a thread that makes the reads, one at a
// time, into a buffer of its own, and an event the wait times out on.
struct TimedInput {
    std::shared_ptr<void> reads;
};

// A deadline that never comes.
const int64_t kNoDeadline = INT64_MAX;

// One read as Read makes it, unless nothing has come by deadline (on the
// Monotonic clock): then quiet is set and nothing is read. A read the
// system has under way stays so for the next call (Windows).
int ReadBefore(TimedInput &input, Handle h, char *buf, size_t cap, int64_t deadline, size_t &got,
               bool &quiet);

// Writes all n bytes, retrying interruptions and short counts, and waiting
// for room on a handle left non-blocking. A stop request may come while it
// waits for a slow or stalled reader; within a second of the request it
// gives up with kStopped. With a request pending, a write whose reader has
// gone answers kStopped too; every other failure keeps its own code.
int WriteAll(Handle h, const char *buf, size_t n);

// Whether each line is handed on as it ends: yes for consoles and other
// character devices a person or a device reads as it comes; no for files,
// pipes and the null device, which take whole blocks.
bool TakesEachLine(Handle h);

// Opens name for writing; creates it when missing. A file is refused when
// it is standard input itself; otherwise it is kept readable but not
// writable by others while it is open, truncated unless append is set,
// and every write lands at its end, wherever that is by then. Devices and
// FIFOs are neither locked nor truncated; with fileOnly they are refused
// (code 5), as a folder always is. An open that waits (a FIFO's for its
// reader, a leased file's for the lease to go) gives up with kStopped at a
// stop request. A file appended to that does not end in LF (a record torn
// by a kill, a power cut or a full disk) gets CR LF first, so that the
// next record starts a line of its own; where the torn line holds an odd
// number of `"`, a quoted field left open, a `"` before them closes it, so
// that a CSV reader ends the torn record there.
int CreateOutput(const std::string &name, bool append, bool fileOnly, Handle &h);

// Creates the missing folders on the way to the file name names.
int CreateFolders(const std::string &name);

// The bytes a regular file open as h holds.
int FileSize(Handle h, uint64_t &size);

// The names in a folder ("" for the current one) that are regular files,
// not links nor folders (with folders, its folders but . and ..), without
// their folder; answers 0 or a code.
int ListFolder(const std::string &folder, std::vector<std::string> &names, bool folders = false);

// Each of these answers 0 or the system's own error number (errno,
// GetLastError), for SystemErrorText.

// Deletes a file.
int RemoveFile(const std::string &name);

// What a name is: nothing there, a link (POSIX: a symbolic one; Windows: a
// symbolic link, or a file with more than one name, as the hard link made
// in its place is), or anything else.
enum class NameKind { kMissing, kLink, kOther };
NameKind KindOfName(const std::string &name);

// The full path of a name: relative ones from the current folder.
std::string FullPath(const std::string &name);

// Points the link name at file, whose name as the link holds it is
// target, in one step: a new link beside it, then renamed over it, so
// that a reader never finds name missing. POSIX: a symbolic link; Windows:
// a symbolic one where the system allows it, else a hard link.
int PointLink(const std::string &name, const std::string &target, const std::string &file);

// The commands started in the background whose end the system leaves to
// the run to see (Windows), each with the start of its line; none on
// POSIX.
struct Background {
    std::vector<std::pair<intptr_t, std::string>> running;
};

// Starts command with the file's name as one more argument that nothing
// can change the meaning of (POSIX: sh -c 'command "$1"' sh name; Windows:
// cmd /c, the name quoted and handed over in the environment), reading
// nothing, its output to standard error, in the background: never waited
// for, and no process of it left unreaped. Its failure to start or a
// non-zero exit is said on standard error as one line: failed, then what
// happened: POSIX when it happens, Windows where ReapStarted finds it. A
// failure to start it at all is answered, and said by the caller.
int StartInBackground(const std::string &command, const std::string &name, const std::string &failed,
                      Background &started);

// Windows: says how those that have ended did, and lets them go; with
// atEnd, lets those still running go too, unsaid. Nothing on POSIX.
void ReapStarted(Background &started, bool atEnd);

// What separates the folders of a path.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "\\/";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// Has the system write out to the disk what it still holds of a regular
// file, so that what was written is stored; anything else (a pipe, a
// terminal, a device) answers 0 untouched.
int Sync(Handle h);

int Close(Handle h);

// A command run by this program, which reads its standard output and
// standard error, in this order, as streams 0 and 1.
const Handle kNoHandle = -1;

struct Child {
    intptr_t process = 0;          // the process id, or its handle
    Handle streams[2] = {kNoHandle, kNoHandle};   // this program's ends
    int served = 1;                // the stream read last: with both ready,
                                   // the other goes first
    bool ended = false;            // it has exited, and then:
    int code = 0;                  // its exit code, or 128 + the signal
    int signal = 0;                // that ended it
    int startError = 0;            // the system's error number of a failed
                                   // start (errno, GetLastError)
    // What the system keeps for reads under way (Windows' overlapped reads
    // and their buffers); nothing on POSIX.
    std::shared_ptr<void> reads;
};

// Starts a command with this program's standard input; its standard output
// is a new pseudo-terminal in raw mode (POSIX) or a pipe (Windows). Its
// standard error is the same one, so that the two keep the order the
// command wrote them in and all comes on stream 0; kept apart, it is a
// pseudo-terminal (POSIX) or a pipe (Windows) of its own, stream 1. POSIX
// runs args with execvp, which looks the program up on PATH; Windows hands
// line, as written, to CreateProcessW. Answers 0, or the code of the
// failure to start it, with the system's own number in startError.
int StartCommand(const std::vector<std::string> &args, const std::string &line, bool apart, Child &child);

// Whether a failure to start a command said its program is not there.
bool MissingProgram(int code);

// What, besides a stream, ended a wait on the command.
enum : int {
    kCommandExited = 2,
    kStopRequested = 3,
    kQuiet = 4,            // nothing came by the deadline
};

// Waits until one of the command's open streams has bytes or has come to
// its end, or, once both are closed, until the command has exited (code
// and signal are set then); or until a stop request came that is not yet
// passed on, or one that stops the run. Once a request was passed on and
// the command has exited, streams still open two seconds after the request
// (a program it started holds them) no longer count: the command's exit
// ends the wait with them open. With a deadline (on the Monotonic clock)
// the wait ends there too, kQuiet, when no stream has bytes by then. Sets
// what to the stream or to one of the above; answers 0 or a code.
int WaitForCommand(Child &child, int &what, int64_t deadline = kNoDeadline);

// One read of a stream that WaitForCommand named; got 0 at its end.
int ReadCommand(Child &child, int stream, char *buf, size_t cap, size_t &got);

// Closes this program's end of a stream: the command's next write to it
// fails as a write to a pipe whose reader has gone.
void CloseCommandStream(Child &child, int stream);

// Passes the first stop request on to the command, once, unless it has
// reached the command already: a terminal's, which the system sends to the
// whole process group, or a console's, which every program in the console
// gets. POSIX: the command has a process group of its own, which gets the
// request, unless this program is in the foreground of the terminal it
// reads (a person at it), where the command stays in this program's group;
// SIGCONT follows, so that a stopped command acts on the request.
void PassOnStopRequest(Child &child);

// After a second stop request: ends the command at once, its process group
// with it (SIGKILL), and waits for its end; code and signal are set then.
// False where the system leaves the command to the request and the run
// ends by it (Windows: the console's has reached the command), or where no
// command was started.
bool EndCommand(Child &child);

// A reading of the system clock: seconds since 1970-01-01 00:00:00 UTC and
// the nanoseconds into that second.
struct WallClock {
    int64_t seconds;
    int32_t nanoseconds;
};

// A broken-down time, and its offset from UTC in seconds (east positive).
struct LocalTime {
    int year, month, day, hour, minute, second;
    int offset;
};

// A cheap reading whose second is exact (it is never a second early); its
// fraction may lag by a clock tick.
WallClock Now();

// A precise reading, for a stamp that shows the fraction.
WallClock NowPrecise();

// A reading of a clock that only goes forward, in nanoseconds from a point
// of its own: stepping the wall clock, NTP and daylight saving time leave it
// alone. For durations, never for a time of day.
int64_t Monotonic();

// The local time of that second, with its offset at that instant.
LocalTime ToLocal(int64_t seconds);

// The locale's time separator as the locale writes it, or nothing when it
// cannot be read.
std::optional<std::string> LocaleTimeSeparator();

// The line end of text written for a person to read (the help): the
// system's own. Records keep CR LF everywhere.
#ifdef _WIN32
inline constexpr char kHelpLineEnd[] = "\r\n";
#else
inline constexpr char kHelpLineEnd[] = "\n";
#endif

// The system's wording of one of its error numbers (strerror, FormatMessage),
// without a closing full stop or line end; where it names what failed as
// %1 (Windows), subject stands there.
std::string SystemErrorText(int error, const std::string &subject);

// The running program's file name without its directory.
std::string ProgramName();

// Puts the error report into the code page standard error is read in.
void ToReportCodePage(std::string &report);

// Offset of a code address from the start of the program image.
uintptr_t ImageOffset(const void *addr);

} // namespace platform
