#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern "C" char __executable_start[];

namespace platform {

namespace {

// System error numbers in the codes the error report words.
int MapErrno(int e)
{
    switch (e) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return 5;
    case ENOSPC:
    case EDQUOT:
        return 101;
    }
    return -e;
}

int Fd(Handle h)
{
    return static_cast<int>(h);
}

volatile sig_atomic_t stopRequest = 0;
volatile sig_atomic_t ticks = 0;           // of the timer, since the request
volatile sig_atomic_t pastDeadline = 0;    // writes may no longer wait

// With a command running, the first stop request is the command's: it is
// passed on, and only a second one stops the run.
bool commandFirst = false;
volatile sig_atomic_t commandRequest = 0;
volatile int64_t requestAt = 0;                 // on the monotonic clock
volatile sig_atomic_t requestSentToGroup = 0;   // by the system, to the
                                                // whole process group
bool passedOn = false;
// Where a request for the command goes: minus its own process group, or its
// pid while it shares this program's group (0 once that pid is reaped).
volatile sig_atomic_t commandTarget = 0;

// The same signal within a second of the request is the same request; two
// seconds after it, streams a program the command left running holds open
// keep the run going no longer; until then the command's end is looked for
// ten times a second.
const int64_t kSameRequest = 1000000000;
const int64_t kStreamsHeld = 2000000000;
const int kLookForEnd = 100;

// The mask and the dispositions the parent gave, which a command gets.
sigset_t startMask;
struct sigaction startPipe, startFileSize;

// A stop request leaves output that waits for a slow reader half a second
// to go out: 25 ticks of 20 ms.
const int kTick = 20000;
const int kDeadlineTicks = 25;

extern "C" void OnTick(int)
{
    if (stopRequest != 0 && ++ticks >= kDeadlineTicks)
        pastDeadline = 1;
}

// The stop signals are never blocked, and interrupt any read or write they
// find waiting. One that comes just before a wait began cannot: from the
// request on, a timer interrupts every 20 ms whatever then waits, so a read
// sees the request within a tick, and a write after its half second. No
// call is made for this while no request has come.
void StartTicking()
{
    struct sigaction sa = {};
    sa.sa_handler = OnTick;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval t = {{0, kTick}, {0, kTick}};
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Whether a signal came from a process (kill, sigqueue, raise) rather than
// from the system itself, as a terminal's Ctrl-C or hang-up does, which
// reaches the whole foreground process group.
bool SentByProcess(int code)
{
#ifdef SI_TKILL
    if (code == SI_TKILL)
        return true;
#endif
    return code == SI_USER || code == SI_QUEUE;
}

// The command's request ticks too, so that the wait for the command sees
// it, but its ticks bring no deadline. `timeout`, a shell's `kill %1` and
// supervisors send one request to the program and to its process group
// within microseconds: the same signal again within a second is no second
// request. A second request kills the command here and now, whatever the
// run is doing (a write may wait for a stalled reader), so that nothing is
// left running without its reader. clock_gettime and kill may be called
// from a handler; errno is kept for the code it interrupted.
extern "C" void OnStopRequest(int sig, siginfo_t *info, void *)
{
    int saved = errno;
    int64_t now = Monotonic();
    if (commandFirst && commandRequest == 0) {
        requestAt = now;
        commandRequest = sig;
        requestSentToGroup = !SentByProcess(info->si_code);
        StartTicking();
    } else if (commandFirst && sig == commandRequest && now - requestAt < kSameRequest) {
        // The same request.
    } else if (stopRequest == 0) {
        stopRequest = sig;
        if (commandTarget != 0)
            kill(commandTarget, SIGKILL);
        StartTicking();
    }
    errno = saved;
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handle the parent left non-blocking has nothing for now, or takes
// nothing for now: waits until it has, or a stop request or a tick comes.
// Any failure shows at the next read or write.
void WaitFor(int fd, short events)
{
    struct pollfd p = {fd, events, 0};
    poll(&p, 1, -1);
}

// A write failed because nothing reads any more: the pipe's reader is gone,
// or the terminal hung up (a terminal answers EIO then, or ENXIO on some
// systems). EIO from a file is a fault of the disk, and no such thing.
bool ReaderGone(int fd, int e)
{
    struct stat st;
    if (e == EPIPE || e == ECONNRESET)
        return true;
    return (e == EIO || e == ENXIO) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

// A read failed because the terminal hung up: its other side closed (a
// serial line, an ssh session, a pty). That is the end of the input. Once
// hung up it is no terminal to isatty any more, but still a device.
bool TerminalHungUp(int fd, int e)
{
    struct stat st;
    return e == EIO && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

void Init()
{
    // A reader that went away, or a file grown to the size limit, shows up
    // as a failed write, with its report.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &startPipe);
    sigaction(SIGXFSZ, &ignore, &startFileSize);
    sigprocmask(SIG_BLOCK, nullptr, &startMask);
#ifdef F_SETPIPE_SZ
    // A pipe as large as one output block (256 KiB) takes it in one write:
    // the reader is woken once a block, not four times. Anything but a pipe
    // refuses, and that is fine.
    fcntl(1, F_SETPIPE_SZ, 256 * 1024);
#endif
}

void CatchStopRequests(bool first)
{
    commandFirst = first;
    // What the parent ignores stays ignored: nohup, or a script's
    // background job, which must outlive the terminal and its Ctrl-C. No
    // SA_RESTART: a request must cut short the read or write it finds.
    // One request at a time: the others wait while the handler runs.
    struct sigaction sa = {};
    sa.sa_sigaction = OnStopRequest;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals)
        sigaddset(&sa.sa_mask, sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int sig : kStopSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(sig, &sa, nullptr);
            sigaddset(&unblock, sig);
        }
    }
    // A parent may hand on a blocked mask: a request must still come in.
    sigaddset(&unblock, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

int StopRequest()
{
    return stopRequest;
}

void ExitByStopRequest(int request)
{
    signal(request, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, request);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(request);
    _exit(128 + request);
}

std::optional<std::string> CommandLine()
{
    return std::nullopt;
}

Handle StdIn() { return 0; }
Handle StdOut() { return 1; }
Handle StdErr() { return 2; }

int Read(Handle h, char *buf, size_t cap, size_t &got)
{
    got = 0;
    while (stopRequest == 0) {
        ssize_t n = read(Fd(h), buf, cap);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitFor(Fd(h), POLLIN);
        else if (TerminalHungUp(Fd(h), errno))
            return 0;
        else if (errno != EINTR)
            return errno == EBADF ? kNotOpenForInput : MapErrno(errno);
    }
    return 0;
}

namespace {

// The milliseconds poll waits for a deadline: rounded up, so that it never
// wakes before it; -1 for none.
int PollTimeout(int64_t deadline, int otherwise = -1)
{
    if (deadline == kNoDeadline)
        return otherwise;
    const int64_t left = deadline - Monotonic();
    const int64_t ms = left <= 0 ? 0 : std::min<int64_t>((left + 999999) / 1000000, 86400000);
    return otherwise < 0 ? static_cast<int>(ms) : std::min(otherwise, static_cast<int>(ms));
}

} // namespace

int ReadBefore(TimedInput &, Handle h, char *buf, size_t cap, int64_t deadline, size_t &got, bool &quiet)
{
    got = 0;
    quiet = false;
    // A stop request or its tick cuts the wait short.
    while (stopRequest == 0) {
        struct pollfd p = {Fd(h), POLLIN, 0};
        int r = poll(&p, 1, PollTimeout(deadline));
        if (r > 0)
            return Read(h, buf, cap, got);
        if (r == 0 && Monotonic() >= deadline) {
            quiet = true;
            return 0;
        }
        if (r < 0 && errno != EINTR)
            return MapErrno(errno);
    }
    return 0;
}

int WriteAll(Handle h, const char *buf, size_t n)
{
    while (n > 0) {
        ssize_t w = write(Fd(h), buf, n);
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitFor(Fd(h), POLLOUT);
        } else if (w < 0 && errno != EINTR) {
            int e = errno;
            if (ReaderGone(Fd(h), e) && StopRequest() != 0)
                return kStopped;
            return e == EBADF ? kNotOpenForOutput : MapErrno(e);
        } else if (w == 0) {
            return 101;
        } else if (w > 0) {
            buf += w;
            n -= static_cast<size_t>(w);
        }
        if (n > 0 && pastDeadline)
            return kStopped;
    }
    return 0;
}

bool TakesEachLine(Handle h)
{
    struct stat st, null;
    if (fstat(Fd(h), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Nobody reads back what the null device takes, so it gets whole blocks
    // like a file: a write per line would cost a system call per line.
    return stat("/dev/null", &null) != 0 || st.st_rdev != null.st_rdev;
}

namespace {

// How far back the start of a torn line is looked for. A record's line is
// short; one torn further from its start is taken to have its field open,
// as a record's line field is until its closing quote.
const off_t kTornLineLook = 4 << 20;

// What ends the torn line of the regular file open as fd: nothing when the
// file is empty or ends in LF; else CR LF, after a `"` where the bytes
// since the last LF hold an odd number of them. fd only writes, so a
// second descriptor reads the tail back, a block at a time, to that LF; a
// file that cannot be read counts as ending well.
const char *TornLineEnd(const std::string &name, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0)
        return "";
    // Not waiting, should the name have become a FIFO meanwhile.
    int r = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (r < 0)
        return "";
    const char *end = "";
    char block[65536];
    size_t quotes = 0;
    for (off_t at = st.st_size; at > 0 && st.st_size - at < kTornLineLook;) {
        size_t n = static_cast<size_t>(std::min<off_t>(at, sizeof block));
        if (pread(r, block, n, at - static_cast<off_t>(n)) != static_cast<ssize_t>(n))
            break;
        if (at == st.st_size) {
            if (block[n - 1] == '\n')
                break;
            end = "\"\r\n";     // until the line's start says otherwise
        }
        at -= static_cast<off_t>(n);
        size_t i = n;
        while (i > 0 && block[i - 1] != '\n')
            quotes += block[--i] == '"';
        if (i > 0 || at == 0) {
            end = quotes % 2 != 0 ? "\"\r\n" : "\r\n";
            break;
        }
    }
    close(r);
    return end;
}

// A regular file is the run's alone: refused when it is standard input
// (the run would empty its own input, or with append read its own records
// for ever), and locked against other writers before anything is
// truncated, so a second run cannot spoil the file a first one is writing.
// Devices and FIFOs are shared as any redirection shares them, or refused
// where only a file will do.
int TakeFile(const std::string &name, int fd, bool append, bool fileOnly)
{
    struct stat st, in;
    if (fstat(fd, &st) != 0)
        return MapErrno(errno);
    if (!S_ISREG(st.st_mode))
        return fileOnly ? 5 : 0;
    if (fstat(0, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        return 5;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return 5;
    if (!append && ftruncate(fd, 0) != 0)
        return MapErrno(errno);
    const char *end = append ? TornLineEnd(name, fd) : "";
    return WriteAll(fd, end, strlen(end));
}

} // namespace

int CreateOutput(const std::string &name, bool append, bool fileOnly, Handle &h)
{
    // Where only a file will do, anything else is refused before it is
    // opened: a FIFO would wait for its reader, a device do what opening it
    // does. One that takes the name meanwhile is refused once open.
    struct stat st;
    if (fileOnly && stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return 5;
    // Appending even after the truncation: a file someone else truncates
    // (log rotation by copy and truncate) takes the next record at its new
    // end, not at the old offset after a hole. Opening a FIFO waits for its
    // reader, a leased file for the lease to go; a handled signal cuts that
    // wait short, and a stop request ends it.
    int fd;
    do
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR && stopRequest == 0);
    if (fd < 0)
        return errno == EINTR ? kStopped : MapErrno(errno);
    // Never on a standard handle, even when one of them was closed.
    if (fd <= 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int e = errno;
        close(fd);
        if (moved < 0)
            return MapErrno(e);
        fd = moved;
    }
    int err = TakeFile(name, fd, append, fileOnly);
    if (err != 0) {
        close(fd);
        return err;
    }
    h = fd;
    return 0;
}

int CreateFolders(const std::string &name)
{
    // Up from the file's folder to the first one there, then down again,
    // making each on the way. Anything but a missing folder is left for
    // the open to report.
    std::vector<size_t> missing;
    struct stat st;
    for (size_t end = name.rfind('/'); end != std::string::npos && end > 0;
         end = name.rfind('/', end - 1)) {
        if (stat(name.substr(0, end).c_str(), &st) == 0 || errno != ENOENT)
            break;
        missing.push_back(end);
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end)
        if (mkdir(name.substr(0, *end).c_str(), 0777) != 0 && errno != EEXIST)
            return MapErrno(errno);
    return 0;
}

int FileSize(Handle h, uint64_t &size)
{
    struct stat st;
    if (fstat(Fd(h), &st) != 0)
        return MapErrno(errno);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int ListFolder(const std::string &folder, std::vector<std::string> &names, bool folders)
{
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr)
        return MapErrno(errno);
    const int fd = dirfd(d);
    struct stat st;
    errno = 0;
    while (const struct dirent *e = readdir(d)) {
        const bool dots = strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !dots &&
            (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            names.push_back(e->d_name);
        errno = 0;
    }
    int err = errno != 0 ? MapErrno(errno) : 0;
    closedir(d);
    return err;
}

int RemoveFile(const std::string &name)
{
    return unlink(name.c_str()) == 0 ? 0 : errno;
}

NameKind KindOfName(const std::string &name)
{
    struct stat st;
    if (lstat(name.c_str(), &st) != 0)
        return errno == ENOENT ? NameKind::kMissing : NameKind::kOther;
    return S_ISLNK(st.st_mode) ? NameKind::kLink : NameKind::kOther;
}

std::string FullPath(const std::string &name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        return name;
    return std::string(here) + "/" + name;
}

int PointLink(const std::string &name, const std::string &target, const std::string &)
{
    // A new link left by a run that died between its two steps is the
    // run's own, and made again.
    const std::string fresh = name + ".new-link";
    if (symlink(target.c_str(), fresh.c_str()) != 0) {
        if (errno != EEXIST || KindOfName(fresh) != NameKind::kLink || unlink(fresh.c_str()) != 0 ||
            symlink(target.c_str(), fresh.c_str()) != 0)
            return errno;
    }
    if (rename(fresh.c_str(), name.c_str()) != 0) {
        int e = errno;
        unlink(fresh.c_str());
        return e;
    }
    return 0;
}

int Sync(Handle h)
{
    struct stat st;
    if (fstat(Fd(h), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    int r;
    while ((r = fsync(Fd(h))) != 0 && errno == EINTR)
        ;
    return r == 0 ? 0 : MapErrno(errno);
}

int Close(Handle h)
{
    if (close(Fd(h)) != 0 && errno != EINTR)
        return MapErrno(errno);
    return 0;
}

namespace {

// A descriptor of the command's moved above the standard three, where it
// cannot stand in the way of the ones the command gets: any of them may be
// closed when the program starts.
int AboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// The window of this program's terminal, where it has one with a size;
// else 80 columns by 24 rows.
struct winsize WindowSize()
{
    struct winsize ws = {};
    for (int fd = 0; fd <= 2; fd++)
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
            return ws;
    ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    return ws;
}

// A new pseudo-terminal that passes bytes as they are written: no CR added
// to LF, no echo, no line editing, no signal keys. Opened without becoming
// anybody's controlling terminal. Answers 0 or the system's error number.
int OpenTerminal(int &master, int &slave)
{
    master = AboveStandard(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master < 0)
        return errno;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
        (slave = AboveStandard(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC))) < 0) {
        int e = errno;
        close(master);
        return e;
    }
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    struct winsize ws = WindowSize();
    ioctl(slave, TIOCSWINSZ, &ws);
    return 0;
}

int OpenPipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    ends[0] = AboveStandard(ends[0]);
    ends[1] = AboveStandard(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        int e = errno;
        close(ends[0]);
        close(ends[1]);
        return e;
    }
    return 0;
}

// In the new process: the streams in place, the signals as the parent gave
// them to this program, then the command. A failure to start it is told
// to the parent through the report pipe.
[[noreturn]] void BecomeCommand(int out, int err, int report, char *const argv[])
{
    dup2(out, 1);
    dup2(err, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM}) {
        struct sigaction sa;
        if (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN)
            signal(sig, SIG_DFL);
    }
    sigaction(SIGPIPE, &startPipe, nullptr);
    sigaction(SIGXFSZ, &startFileSize, nullptr);
    sigprocmask(SIG_SETMASK, &startMask, nullptr);
    execvp(argv[0], argv);
    int e = errno;
    ssize_t n = write(report, &e, sizeof e);
    (void)n;
    _exit(127);
}

// The child's end, or the failure to start it as the report pipe tells it:
// the error number execvp set.
int StartFailure(int report)
{
    int e = 0;
    ssize_t n;
    do
        n = read(report, &e, sizeof e);
    while (n < 0 && errno == EINTR);
    return n == sizeof e ? e : 0;
}

// A parent that ignores SIGCHLD would have the system reap the command at
// its end, its exit code lost with it: the default keeps it to collect.
void KeepChildEnd()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
}

// The decimal text of n, in a process that must not allocate.
char *Decimal(int n, char *end)
{
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do
        *--end = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (n < 0)
        *--end = '-';
    return end;
}

// The line of a background command that failed: failed, what happened,
// LF.
void SayFailed(const std::string &failed, const char *what, int n, const char *text)
{
    char digits[16];
    char *d = Decimal(n, digits + sizeof digits);
    std::string line = failed + what + (text != nullptr ? std::string(text) : std::string(d, digits + sizeof digits)) + "\n";
    WriteAll(2, line.data(), line.size());
}

// The process that waits for a background command and says how it failed:
// in a session of its own, so that a terminal's Ctrl-C leaves the work
// on a closed file to end, with nothing open but standard error.
[[noreturn]] void WatchCommand(char *const argv[], const std::string &failed)
{
    setsid();
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, 0);
    dup2(2, 1);
    for (int fd = 3; fd < 1024; fd++)
        if (fd != null)
            close(fd);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        _exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        BecomeCommand(1, 2, report[1], argv);
    }
    close(report[1]);
    if (pid < 0) {
        SayFailed(failed, "cannot run it: ", 0, strerror(errno));
        _exit(1);
    }
    if (int e = StartFailure(report[0]); e != 0) {
        SayFailed(failed, "cannot run it: ", 0, strerror(e));
        _exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        SayFailed(failed, "exit ", WEXITSTATUS(status), nullptr);
    else if (WIFSIGNALED(status))
        SayFailed(failed, "signal ", WTERMSIG(status), nullptr);
    _exit(0);
}

// Whether this program runs in the foreground of the terminal it reads: a
// person at it, whose Ctrl-C and Ctrl-Z the system sends to the foreground
// process group, and whose terminal a command in another group could not
// read. Only the caller's own controlling terminal has a foreground group
// for it.
bool AtTheTerminal()
{
    return isatty(0) && tcgetpgrp(0) == getpgrp();
}

// The stop signals held back for a moment: across the fork, so that the
// new process cannot take one with this program's handler, and a timer
// with it, before it has put back the parent's dispositions.
void HoldStopRequests(int how)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals)
        sigaddset(&stops, sig);
    sigprocmask(how, &stops, nullptr);
}

} // namespace

int StartCommand(const std::vector<std::string> &args, const std::string &, bool apart, Child &child)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Kept apart, standard error is a terminal of its own: the command sees
    // the streams it sees without /O, and both come the same way.
    int master, slave, err[2] = {-1, -1}, report[2];
    int e = OpenTerminal(master, slave);
    if (e == 0 && apart && (e = OpenTerminal(err[0], err[1])) != 0) {
        close(master);
        close(slave);
    }
    if (e == 0 && (e = OpenPipe(report)) != 0) {
        for (int fd : {master, slave, err[0], err[1]})
            if (fd >= 0)
                close(fd);
    }
    if (e != 0) {
        child.startError = e;
        return MapErrno(e);
    }
    KeepChildEnd();
    // A process group of its own, unless a person at the terminal runs it:
    // a request then reaches everything the command started, and no more.
    // Both sides make it, so that it is there whichever runs first.
    bool ownGroup = !AtTheTerminal();
    HoldStopRequests(SIG_BLOCK);
    pid_t pid = fork();
    if (pid == 0 && ownGroup)
        setpgid(0, 0);
    if (pid == 0)
        BecomeCommand(slave, apart ? err[1] : slave, report[1], argv.data());
    e = pid < 0 ? errno : 0;
    if (pid > 0 && ownGroup)
        setpgid(pid, pid);
    HoldStopRequests(SIG_UNBLOCK);
    for (int fd : {slave, err[1], report[1]})
        if (fd >= 0)
            close(fd);
    if (e == 0 && (e = StartFailure(report[0])) != 0)
        waitpid(pid, nullptr, 0);
    close(report[0]);
    if (e != 0) {
        close(master);
        if (err[0] >= 0)
            close(err[0]);
        child.startError = e;
        return MapErrno(e);
    }
    commandTarget = ownGroup ? -pid : pid;
    child.process = pid;
    child.streams[0] = master;
    child.streams[1] = apart ? err[0] : kNoHandle;
    return 0;
}

int StartInBackground(const std::string &command, const std::string &name, const std::string &failed,
                      Background &)
{
    // Made before the fork: the arguments, and the line's start.
    std::string script = command + " \"$1\"";
    char sh[] = "sh", c[] = "-c";
    std::string file = name;
    char *argv[] = {sh, c, &script[0], sh, &file[0], nullptr};
    // The first child only starts the one that watches the command, and
    // is reaped at once: that one, its parent gone, is the system's to
    // reap, and reaps the command itself.
    KeepChildEnd();
    pid_t pid = fork();
    if (pid < 0)
        return errno;
    if (pid == 0) {
        pid_t watch = fork();
        if (watch == 0)
            WatchCommand(argv, failed);
        _exit(watch < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EAGAIN;
}

void ReapStarted(Background &, bool)
{
}

bool MissingProgram(int code)
{
    return code == 2;
}

namespace {

// Whether the command has ended, waiting for it (options 0) or not
// (WNOHANG); false too when a stop request or its tick cut the wait short.
// Its pid is free once reaped, and no request may go there any more.
bool Reaped(Child &child, int options, int &err)
{
    if (child.ended)
        return true;
    int status;
    pid_t r = waitpid(static_cast<pid_t>(child.process), &status, options);
    if (r < 0 && errno != EINTR)
        err = MapErrno(errno);
    if (r != child.process)
        return false;
    if (commandTarget > 0)
        commandTarget = 0;
    child.ended = true;
    child.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    child.code = child.signal != 0 ? 128 + child.signal : WEXITSTATUS(status);
    return true;
}

// Once a request was passed on, the command may end while a program it
// started holds its streams: its end is looked for at every wake and ten
// times a second, and two seconds after the request it ends the run.
bool EndedWithStreamsHeld(Child &child, int &err)
{
    return Reaped(child, WNOHANG, err) && Monotonic() - requestAt >= kStreamsHeld;
}

} // namespace

int WaitForCommand(Child &child, int &what, int64_t deadline)
{
    for (;;) {
        if (stopRequest != 0 || (commandRequest != 0 && !passedOn)) {
            what = kStopRequested;
            return 0;
        }
        struct pollfd p[2];
        int stream[2];
        nfds_t n = 0;
        for (int k : {1 - child.served, child.served}) {
            if (child.streams[k] != kNoHandle) {
                p[n] = {Fd(child.streams[k]), POLLIN, 0};
                stream[n++] = k;
            }
        }
        int err = 0;
        bool ended = n == 0 ? Reaped(child, 0, err) : passedOn && EndedWithStreamsHeld(child, err);
        if (ended) {
            what = kCommandExited;
            return 0;
        }
        if (err != 0)
            return err;
        if (n == 0)
            continue;
        // A stop request or its tick cuts the wait short.
        int r = poll(p, n, PollTimeout(deadline, passedOn ? kLookForEnd : -1));
        if (r < 0 && errno != EINTR)
            return MapErrno(errno);
        if (r == 0 && deadline != kNoDeadline && Monotonic() >= deadline) {
            what = kQuiet;
            return 0;
        }
        for (nfds_t i = 0; r > 0 && i < n; i++) {
            if (p[i].revents != 0) {
                what = child.served = stream[i];
                return 0;
            }
        }
    }
}

int ReadCommand(Child &child, int stream, char *buf, size_t cap, size_t &got)
{
    got = 0;
    for (;;) {
        ssize_t n = read(Fd(child.streams[stream]), buf, cap);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        // The terminal's other side closed: that is the end of the stream.
        if (errno == EIO)
            return 0;
        return MapErrno(errno);
    }
}

void CloseCommandStream(Child &child, int stream)
{
    if (child.streams[stream] != kNoHandle)
        close(Fd(child.streams[stream]));
    child.streams[stream] = kNoHandle;
}

void PassOnStopRequest(Child &)
{
    if (passedOn || commandRequest == 0)
        return;
    passedOn = true;
    pid_t to = commandTarget;
    if (to < 0 || (to > 0 && !requestSentToGroup))
        kill(to, commandRequest);
    if (to != 0)
        kill(to, SIGCONT);
    // Seen: the ticks may stop until a second request, unless it came.
    HoldStopRequests(SIG_BLOCK);
    if (stopRequest == 0) {
        struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    HoldStopRequests(SIG_UNBLOCK);
}

bool EndCommand(Child &child)
{
    if (child.process == 0)
        return false;
    // The handler has sent it already, unless the request came before the
    // command was started.
    if (commandTarget != 0)
        kill(commandTarget, SIGKILL);
    int err = 0;
    while (!Reaped(child, 0, err) && err == 0)
        ;
    return child.ended;
}

// The kernel's tick clock costs a few nanoseconds a reading where the exact
// clock costs tens (a TSC read, slowest in a virtual machine), and a record
// shows only the second. The tick clock never runs ahead of the exact one
// and lags it by a tick or a few (a tick is 10 ms at most), so wherever it
// stands more than 100 ms before a second's end its second is the exact
// clock's; only in that last tenth is the exact clock read.
WallClock Now()
{
    const long kMarginNs = 100000000;
    struct timespec ts;
#ifdef CLOCK_REALTIME_COARSE
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0 && ts.tv_nsec < 1000000000 - kMarginNs)
        return WallClock{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
#endif
    return NowPrecise();
}

WallClock NowPrecise()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallClock{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

int64_t Monotonic()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

LocalTime ToLocal(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm tm = {};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(tm.tm_gmtoff)};
}

namespace {

// The locale's time format with the composite conversions spelt out.
std::string ExpandTimeFormat(const std::string &fmt, int depth)
{
    std::string out;
    for (size_t i = 0; i < fmt.size(); i++) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        char c = fmt[i + 1];
        if (c == 'T')
            out += "%H:%M:%S";
        else if (c == 'R')
            out += "%H:%M";
        else if (c == 'r' && depth == 0)
            out += ExpandTimeFormat(nl_langinfo(T_FMT_AMPM), 1);
        else
            out.append(fmt, i, 2);
        i++;
    }
    return out;
}

// Finds the next conversion from i on (flags, width and E/O modifiers
// allowed); answers its letter and sets start and end around it.
char NextConversion(const std::string &f, size_t i, size_t &start, size_t &end)
{
    for (; i < f.size(); i++) {
        if (f[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < f.size() && std::string("_-0^#").find(f[j]) != std::string::npos)
            j++;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9')
            j++;
        if (j < f.size() && (f[j] == 'E' || f[j] == 'O'))
            j++;
        if (j >= f.size())
            return 0;
        start = i;
        end = j + 1;
        if (f[j] != '%')
            return f[j];
        i = j;
    }
    return 0;
}

} // namespace

namespace {

// Whether the environment names the C locale for the time, as setlocale
// reads it: LC_ALL, LC_TIME, then LANG, the first one set and not empty.
// The C locale, and its UTF-8 form, put ':' between hours and minutes;
// any other is loaded, at a quarter of the program's start-up (the locale
// archive, and for a name not in it the alias file).
bool TimeLocaleIsC()
{
    const char *name = nullptr;
    for (const char *var : {"LC_ALL", "LC_TIME", "LANG"}) {
        name = getenv(var);
        if (name != nullptr && name[0] != 0)
            break;
        name = nullptr;
    }
    if (name == nullptr)
        return true;
    for (const char *c : {"C", "POSIX", "C.UTF-8", "C.utf8"})
        if (strcmp(name, c) == 0)
            return true;
    return false;
}

} // namespace

std::optional<std::string> LocaleTimeSeparator()
{
    if (TimeLocaleIsC())
        return std::string(":");
    // A locale that cannot be loaded leaves the C locale in force.
    setlocale(LC_TIME, "");
    std::string fmt = ExpandTimeFormat(nl_langinfo(T_FMT), 0);
    size_t start = 0, end = 0, i = 0;
    for (;;) {
        char c = NextConversion(fmt, i, start, end);
        if (c == 0)
            return std::nullopt;
        i = end;
        if (c == 'H' || c == 'I' || c == 'k' || c == 'l')
            break;
    }
    size_t hourEnd = end;
    if (NextConversion(fmt, hourEnd, start, end) != 'M')
        return std::nullopt;
    return fmt.substr(hourEnd, start - hourEnd);
}

std::string SystemErrorText(int error, const std::string &)
{
    return strerror(error);
}

std::string ProgramName()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return program_invocation_short_name;
    std::string p(path, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Bytes go out as they are: there is no code-page pair to convert between.
void ToReportCodePage(std::string &)
{
}

uintptr_t ImageOffset(const void *addr)
{
    return reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(__executable_start);
}

} // namespace platform
