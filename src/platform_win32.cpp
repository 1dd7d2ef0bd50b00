// GetSystemTimePreciseAsFileTime came with Windows 8.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif

#include "platform.h"

#include <atomic>
#include <windows.h>

namespace platform {

namespace {

const int kDiskFull = 101;

// Windows error numbers are the report's codes already; only the two ways
// of saying the disk is full share one.
int MapError(DWORD e)
{
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL)
        return kDiskFull;
    return static_cast<int>(e);
}

HANDLE Win(Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

bool IsValid(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// One request is at most this many bytes; a DWORD counts them.
DWORD Chunk(size_t n)
{
    return n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
}

// The status Windows gives a console program ended by Ctrl-C or
// Ctrl-Break, so callers see what they would without the handler.
[[noreturn]] void EndByControl()
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The console control handler runs on a thread of its own. These three are
// what it shares with the main thread, as the POSIX build shares its
// signal flag: what asked to stop (control event + 1); whether the main
// thread is in a read, with every record written before it; and that
// thread, to cut the read short.
std::atomic<int> stopRequest{0};
std::atomic<bool> reading{false};
HANDLE mainThread = nullptr;

// Whoever clears the reading flag first decides what follows the read:
// the main thread goes on, or the handler ends the process.
void LeaveRead()
{
    if (!reading.exchange(false))
        Sleep(INFINITE);
}

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    int none = 0;
    stopRequest.compare_exchange_strong(none, static_cast<int>(event) + 1);
    // A waiting read is cancelled, and the main thread ends the run. It may
    // be just about to start the read, so the cancel is repeated while it
    // is in there. Some reads cannot be cancelled (consoles of old
    // systems; every read under wine): then the handler ends the process
    // itself, which loses nothing because the read began with every
    // record written.
    const ULONGLONG deadline = GetTickCount64() + 200;
    while (reading.load()) {
        if (GetTickCount64() >= deadline) {
            if (reading.exchange(false))
                EndByControl();
            break;
        }
        CancelSynchronousIo(mainThread);
        Sleep(1);
    }
    // Returning from a close event ends the process at once; the main
    // thread ends it instead, once every record is out.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

// A file time counts 100 ns steps from 1601-01-01 UTC.
const int64_t kTicksPerSecond = 10000000;
const int64_t kEpochTicks = 116444736000000000;   // 1970-01-01 as a file time

int64_t Ticks(const FILETIME &ft)
{
    return static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

FILETIME FileTime(int64_t ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

// The system time as the last clock tick left it, read where the system
// keeps it for every process: the page of data shared with user mode, at
// the same address on every Windows since NT 3.5. It is what
// GetSystemTimeAsFileTime reads on Windows (and what the Go runtime reads
// for its clock), without the call; under wine, which keeps the page
// current every 16 ms, the call is a system call of 135 ns, most of the
// filter's time per line. The high half is written twice, around the low
// half: a read between the two writes sees them differ, and is repeated.
FILETIME TickTime()
{
    struct SharedTime {
        ULONG low;
        LONG high1;
        LONG high2;
    };
    const volatile SharedTime *t = reinterpret_cast<const volatile SharedTime *>(0x7FFE0014);
    ULONG low;
    LONG high;
    do {
        high = t->high1;
        low = t->low;
    } while (high != t->high2);
    FILETIME ft;
    ft.dwLowDateTime = low;
    ft.dwHighDateTime = static_cast<DWORD>(high);
    return ft;
}

WallClock Reading(const FILETIME &ft)
{
    int64_t t = Ticks(ft) - kEpochTicks;
    int64_t s = t / kTicksPerSecond, rest = t % kTicksPerSecond;
    if (rest < 0) {
        s--;
        rest += kTicksPerSecond;
    }
    return WallClock{s, static_cast<int32_t>(rest * 100)};
}

} // namespace

void Init()
{
    // A missing disk or drive is an error number, not a dialog box that
    // holds up the pipe.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // All input and output goes through ReadFile and WriteFile, never the C
    // runtime's streams, so no CR LF or Ctrl-Z translation can touch it.
}

void CatchStopRequests()
{
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int StopRequest()
{
    return stopRequest.load();
}

void ExitByStopRequest(int)
{
    EndByControl();
}

std::optional<std::string> CommandLine()
{
    // The C runtime's argv follows other quoting rules.
    return std::string(GetCommandLineA());
}

bool IsLeadByte(unsigned char c)
{
    return IsDBCSLeadByte(c) != 0;
}

Handle StdIn() { return reinterpret_cast<Handle>(GetStdHandle(STD_INPUT_HANDLE)); }
Handle StdOut() { return reinterpret_cast<Handle>(GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StdErr() { return reinterpret_cast<Handle>(GetStdHandle(STD_ERROR_HANDLE)); }

int Read(Handle h, char *buf, size_t cap, size_t &got)
{
    got = 0;
    HANDLE in = Win(h);
    if (!IsValid(in))
        return kNotOpenForInput;
    // Tested after the flag is up, so a request either is seen here or
    // finds the main thread reading.
    reading.store(true);
    if (stopRequest.load() != 0) {
        LeaveRead();
        return 0;
    }
    DWORD n = 0;
    BOOL ok = ReadFile(in, buf, Chunk(cap), &n, nullptr);
    DWORD e = ok ? 0 : GetLastError();
    LeaveRead();
    if (ok) {
        got = n;
        return 0;
    }
    // The writer of a pipe closed its end: that is the end of the input.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
        return 0;
    if (e == ERROR_OPERATION_ABORTED && stopRequest.load() != 0)
        return 0;
    return e == ERROR_INVALID_HANDLE ? kNotOpenForInput : MapError(e);
}

int WriteAll(Handle h, const char *buf, size_t n)
{
    HANDLE out = Win(h);
    if (!IsValid(out))
        return kNotOpenForOutput;
    while (n > 0) {
        DWORD w = 0;
        if (!WriteFile(out, buf, Chunk(n), &w, nullptr)) {
            DWORD e = GetLastError();
            return e == ERROR_INVALID_HANDLE ? kNotOpenForOutput : MapError(e);
        }
        // A file takes fewer bytes than asked only when its disk is full;
        // the rest is tried once more, which then fails or writes nothing.
        if (w == 0)
            return kDiskFull;
        buf += w;
        n -= w;
    }
    return 0;
}

bool TakesEachLine(Handle h)
{
    return GetFileType(Win(h)) == FILE_TYPE_CHAR;
}

int CreateOutput(const std::string &name, bool append, Handle &h)
{
    // Opened for appending, every write lands at the end of the file.
    DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
    HANDLE f = CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return MapError(GetLastError());
    h = reinterpret_cast<Handle>(f);
    return 0;
}

int Close(Handle h)
{
    if (!CloseHandle(Win(h)))
        return MapError(GetLastError());
    return 0;
}

// The system time as the last clock tick set it costs next to nothing to
// read, and lags the precise time by a tick (15.6 ms at most); wherever it
// stands more than 100 ms before a second's end its second is the precise
// one's, so only in that last tenth is the precise clock read.
WallClock Now()
{
    const int32_t kMarginNs = 100000000;
    WallClock c = Reading(TickTime());
    if (c.nanoseconds < 1000000000 - kMarginNs)
        return c;
    return NowPrecise();
}

WallClock NowPrecise()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return Reading(ft);
}

LocalTime ToLocal(int64_t seconds)
{
    int64_t ticks = seconds * kTicksPerSecond + kEpochTicks;
    FILETIME utc = FileTime(ticks), local;
    SYSTEMTIME u, t;
    if (!FileTimeToSystemTime(&utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &t) ||
        !SystemTimeToFileTime(&t, &local))
        return LocalTime{1601, 1, 1, 0, 0, 0, 0};
    int offset = static_cast<int>((Ticks(local) - ticks) / kTicksPerSecond);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, offset};
}

std::optional<std::string> LocaleTimeSeparator()
{
    char sep[80];
    int n = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_STIME, sep, sizeof sep);
    // Without a system default locale, the thread's own.
    if (n == 0)
        n = GetLocaleInfoA(GetThreadLocale(), LOCALE_STIME, sep, sizeof sep);
    if (n == 0)
        return std::nullopt;
    return std::string(sep, static_cast<size_t>(n - 1));
}

std::string ProgramName()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return "chronoscriber.exe";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void ToReportCodePage(std::string &report)
{
    // Console windows show the OEM code page; the text was made in ANSI.
    // The conversion lives in user32, loaded only now: linked in, it would
    // double the start-up time of every run for the sake of the error path.
    using CharToOemBuffFn = BOOL(WINAPI *)(LPCSTR, LPSTR, DWORD);
    HMODULE user32 = LoadLibraryA("user32.dll");
    FARPROC proc = user32 ? GetProcAddress(user32, "CharToOemBuffA") : nullptr;
    if (!proc || report.empty())
        return;
    auto charToOemBuff = reinterpret_cast<CharToOemBuffFn>(reinterpret_cast<void (*)()>(proc));
    charToOemBuff(report.data(), &report[0], static_cast<DWORD>(report.size()));
}

uintptr_t ImageOffset(const void *addr)
{
    return reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
}

} // namespace platform
