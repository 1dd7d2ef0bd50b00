// GetSystemTimePreciseAsFileTime came with Windows 8.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif

#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

namespace platform {

namespace {

const int kDiskFull = 101;

// Windows error numbers are the report's codes already; only the two ways
// of saying the disk is full share one, and a name that cannot be one
// (a character no file name may hold, a part longer than the file system
// takes) is worded as a missing path is: "Invalid filename".
int MapError(DWORD e)
{
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL)
        return kDiskFull;
    if (e == ERROR_INVALID_NAME || e == ERROR_FILENAME_EXCED_RANGE)
        return ERROR_PATH_NOT_FOUND;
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

// UTF-16 to UTF-8, a lone surrogate becoming U+FFFD, and back, false for
// bytes that are no UTF-8.
bool ToUtf8(const wchar_t *w, std::string &out)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

bool FromUtf8(const std::string &s, std::wstring &out)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return false;
    out.assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.c_str(), -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

// The name as CreateFileW takes it. Where its full path is too long for
// the plain form (MAX_PATH, 260 with the closing NUL), the \\?\ form, which
// takes 32,767 characters but nothing relative, no / and no . or ..: so it
// is made from the full path Windows itself derives from the name.
// A folder's limit in the plain form is 12 less, room for a short name.
bool FilePath(const std::string &name, std::wstring &path, DWORD limit = MAX_PATH)
{
    if (!FromUtf8(name, path) || path.empty())
        return false;
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n <= limit)
        return true;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size())
        return true;
    full.resize(n);
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        path = full;
    else if (full.compare(0, 2, L"\\\\") == 0)
        path = L"\\\\?\\UNC\\" + full.substr(2);
    else
        path = L"\\\\?\\" + full;
    return true;
}

// What tells one file from every other: its volume's serial number and its
// index on the volume. Standard input as wine hands it on from the host
// answers no volume (GetFileInformationByHandle fails on it); its index
// it still gives through FileIdInfo, with a volume of 0.
struct FileKey {
    ULONGLONG volume;
    ULONGLONG index;
};

bool KeyOf(HANDLE h, FileKey &k)
{
    BY_HANDLE_FILE_INFORMATION i;
    if (GetFileInformationByHandle(h, &i)) {
        k = FileKey{i.dwVolumeSerialNumber, static_cast<ULONGLONG>(i.nFileIndexHigh) << 32 | i.nFileIndexLow};
        return true;
    }
    FILE_ID_INFO f;
    if (!GetFileInformationByHandleEx(h, FileIdInfo, &f, sizeof f))
        return false;
    ULONGLONG index;
    memcpy(&index, f.FileId.Identifier, sizeof index);
    k = FileKey{f.VolumeSerialNumber, index};
    return true;
}

// Whether the file at path is the very file standard input reads, by
// whatever name either was opened: the same index, on the same volume
// where both volumes are known.
bool IsStandardInput(const std::wstring &path)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    FileKey a, b;
    if (!IsValid(in) || GetFileType(in) != FILE_TYPE_DISK || !KeyOf(in, a))
        return false;
    // Opened for its attributes only, which no other open's sharing denies.
    HANDLE f = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool same = KeyOf(f, b) && a.index == b.index &&
                (a.volume == b.volume || a.volume == 0 || b.volume == 0);
    CloseHandle(f);
    return same;
}

// How far back the start of a torn line is looked for. A record's line is
// short; one torn further from its start is taken to have its field open,
// as a record's line field is until its closing quote.
const ULONGLONG kTornLineLook = 4 << 20;

bool ReadAt(HANDLE r, ULONGLONG at, char *buf, DWORD n)
{
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    return ReadFile(r, buf, n, &got, &o) && got == n;
}

// What ends the torn line of the disk file f: nothing when the file is
// empty or ends in LF; else CR LF, after a `"` where the bytes since the
// last LF hold an odd number of them. f may only append, so a second
// handle reads the tail back, a block at a time, to that LF; a file that
// cannot be read counts as ending well.
const char *TornLineEnd(const std::wstring &path, HANDLE f)
{
    LARGE_INTEGER size;
    if (GetFileType(f) != FILE_TYPE_DISK || !GetFileSizeEx(f, &size) || size.QuadPart == 0)
        return "";
    HANDLE r = CreateFileW(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (r == INVALID_HANDLE_VALUE)
        return "";
    const ULONGLONG total = static_cast<ULONGLONG>(size.QuadPart);
    const char *end = "";
    char block[65536];
    size_t quotes = 0;
    for (ULONGLONG at = total; at > 0 && total - at < kTornLineLook;) {
        DWORD n = static_cast<DWORD>(at < sizeof block ? at : sizeof block);
        if (!ReadAt(r, at - n, block, n))
            break;
        if (at == total) {
            if (block[n - 1] == '\n')
                break;
            end = "\"\r\n";     // until the line's start says otherwise
        }
        at -= n;
        DWORD i = n;
        while (i > 0 && block[i - 1] != '\n')
            quotes += block[--i] == '"';
        if (i > 0 || at == 0) {
            end = quotes % 2 != 0 ? "\"\r\n" : "\r\n";
            break;
        }
    }
    CloseHandle(r);
    return end;
}

// A write failed because nothing reads any more: the pipe's reader went
// away (Windows says ERROR_NO_DATA, wine ERROR_PIPE_NOT_CONNECTED).
bool ReaderGone(DWORD e)
{
    return e == ERROR_NO_DATA || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_BROKEN_PIPE;
}

// NUL, COM ports and consoles are all character devices to GetFileType;
// the device type tells NUL from the others, any other character device
// included, where a test for a COM port (GetCommState) would take every
// device that is none for NUL. Under wine a host's /dev/null answers so
// too.
bool IsNullDevice(HANDLE h)
{
    IO_STATUS_BLOCK io;
    struct {
        DEVICE_TYPE type;
        ULONG characteristics;
    } info = {};
    return NtQueryVolumeInformationFile(h, &io, &info, sizeof info, FileFsDeviceInformation) >= 0 &&
           info.type == FILE_DEVICE_NULL;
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
// With a command running, the first request is the command's, and only a
// second one stops the run. The wait on the command wakes at either.
std::atomic<bool> commandFirst{false};
std::atomic<int> commandRequest{0};
HANDLE wake = nullptr;
bool passedOn = false;     // the main thread's alone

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
    if (commandFirst.load() && commandRequest.compare_exchange_strong(none, static_cast<int>(event) + 1)) {
        SetEvent(wake);
        if (event == CTRL_CLOSE_EVENT)
            Sleep(INFINITE);
        return TRUE;
    }
    none = 0;
    stopRequest.compare_exchange_strong(none, static_cast<int>(event) + 1);
    SetEvent(wake);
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

void CatchStopRequests(bool first)
{
    commandFirst.store(first);
    wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

// The C runtime's argv follows other quoting rules. The line is taken in
// UTF-16 and handed over in UTF-8, so that a file name keeps characters
// the ANSI code page has not (the ANSI line has '?' for them). The
// splitting rule looks at bytes 1 to 32 and the double quote only, and in
// UTF-8 these stand for themselves alone (every byte of a longer character
// is 128 or more): splitting the bytes splits by whole UTF-16 characters.
std::optional<std::string> CommandLine()
{
    std::string line;
    if (!ToUtf8(GetCommandLineW(), line))
        return std::string();
    return line;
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

namespace {

// Standard input under /W. An anonymous pipe (what a shell's | makes) has
// no wait with a time-out, and polling it with PeekNamedPipe would hold
// each line back by the polling's sleep and serve no console; so a thread
// of its own makes the reads, one at a time, into a buffer of its own, on
// whatever the handle is, and the main thread waits for each with a
// time-out. A read that timed out stays under way for the next call.
const DWORD kInputRead = 128 * 1024;

struct InputReads {
    HANDLE in = nullptr;
    HANDLE start = nullptr;    // auto-reset: the thread is to make a read
    HANDLE done = nullptr;     // manual-reset: the read it made returned
    bool pending = false;      // the main thread's: a read asked for, not yet taken
    BOOL ok = FALSE;           // what the read answered, set before done
    DWORD error = 0;
    DWORD got = 0;
    DWORD taken = 0;           // of got, the bytes handed on
    char buf[kInputRead];
};

DWORD WINAPI MakeInputReads(void *p)
{
    InputReads &r = *static_cast<InputReads *>(p);
    for (;;) {
        WaitForSingleObject(r.start, INFINITE);
        DWORD n = 0;
        r.ok = ReadFile(r.in, r.buf, kInputRead, &n, nullptr);
        r.error = r.ok ? 0 : GetLastError();
        r.got = n;
        SetEvent(r.done);
    }
}

// The reads and their thread, made at the first call. They are never
// freed: the thread may sit in a ReadFile that nothing stops safely, until
// the process ends, which ends it too.
int StartInputReads(TimedInput &input, HANDLE in)
{
    InputReads *r = new InputReads();
    r->in = in;
    r->start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    r->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = r->start && r->done ? CreateThread(nullptr, 0, MakeInputReads, r, 0, nullptr) : nullptr;
    if (!thread)
        return MapError(GetLastError());
    CloseHandle(thread);
    input.reads = std::shared_ptr<void>(r, [](void *) {});
    return 0;
}

// The milliseconds a wait for a deadline takes; INFINITE for none.
DWORD WaitTime(int64_t deadline)
{
    if (deadline == kNoDeadline)
        return INFINITE;
    const int64_t left = deadline - Monotonic();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>((left + 999999) / 1000000, 86400000));
}

// The bytes of the thread's last read, as many as the caller has room for.
int TakeInput(InputReads &r, char *buf, size_t cap, size_t &got)
{
    if (!r.ok) {
        r.got = r.taken = 0;
        // The writer of a pipe closed its end: that is the end of the input.
        if (r.error == ERROR_BROKEN_PIPE || r.error == ERROR_HANDLE_EOF)
            return 0;
        return r.error == ERROR_INVALID_HANDLE ? kNotOpenForInput : MapError(r.error);
    }
    got = std::min(cap, static_cast<size_t>(r.got - r.taken));
    memcpy(buf, r.buf + r.taken, got);
    r.taken += static_cast<DWORD>(got);
    return 0;
}

} // namespace

int ReadBefore(TimedInput &input, Handle h, char *buf, size_t cap, int64_t deadline, size_t &got, bool &quiet)
{
    got = 0;
    quiet = false;
    HANDLE in = Win(h);
    if (!IsValid(in))
        return kNotOpenForInput;
    if (!input.reads)
        if (int err = StartInputReads(input, in))
            return err;
    InputReads &r = *static_cast<InputReads *>(input.reads.get());
    if (r.taken < r.got)
        return TakeInput(r, buf, cap, got);
    if (!r.pending) {
        ResetEvent(r.done);
        r.pending = true;
        SetEvent(r.start);
    }
    for (;;) {
        // Reset before the test: a request that comes after it sets it again.
        ResetEvent(wake);
        if (stopRequest.load() != 0)
            return 0;
        HANDLE waits[2] = {r.done, wake};
        DWORD w = WaitForMultipleObjects(2, waits, FALSE, WaitTime(deadline));
        if (w == WAIT_OBJECT_0) {
            r.pending = false;
            r.taken = 0;
            return TakeInput(r, buf, cap, got);
        }
        // A wait may end a little before its time: only the deadline says.
        if (w == WAIT_TIMEOUT && Monotonic() >= deadline) {
            quiet = true;
            return 0;
        }
        if (w == WAIT_FAILED)
            return MapError(GetLastError());
    }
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
            if (ReaderGone(e) && stopRequest.load() != 0)
                return kStopped;
            return e == ERROR_INVALID_HANDLE ? kNotOpenForOutput : MapError(e);
        }
        // A file takes fewer bytes than asked only when its disk is full;
        // the rest is tried once more, which then fails or writes nothing.
        // A pipe in no-wait mode takes nothing while it is full: that is
        // waited out, unless a stop was asked for meanwhile.
        if (w == 0) {
            if (GetFileType(out) == FILE_TYPE_DISK)
                return kDiskFull;
            if (stopRequest.load() != 0)
                EndByControl();
            Sleep(1);
            continue;
        }
        buf += w;
        n -= w;
    }
    return 0;
}

bool TakesEachLine(Handle h)
{
    HANDLE d = Win(h);
    DWORD mode;
    if (GetFileType(d) != FILE_TYPE_CHAR)
        return false;
    return GetConsoleMode(d, &mode) || !IsNullDevice(d);
}

int CreateOutput(const std::string &name, bool append, bool fileOnly, Handle &h)
{
    std::wstring path;
    if (!FilePath(name, path))
        return MapError(ERROR_INVALID_NAME);
    // Reading its own records back, the run would never end; truncating
    // the file first would lose it.
    if (IsStandardInput(path))
        return ERROR_ACCESS_DENIED;
    // Others may read the file, and rename or delete it (a log rotated
    // while it is written), but not write to it.
    DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
    HANDLE f = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return MapError(GetLastError());
    // A named pipe or a device (NUL, COM1) where only a file will do.
    if (fileOnly && GetFileType(f) != FILE_TYPE_DISK) {
        CloseHandle(f);
        return ERROR_ACCESS_DENIED;
    }
    // Truncating takes write access; from then on the handle keeps the
    // right to append only, so every write lands at the end of the file
    // as it is then: a file cut short from outside (a rotation that copies
    // and truncates) gets its next record at its new end, not after a gap.
    if (!append && GetFileType(f) == FILE_TYPE_DISK &&
        !DuplicateHandle(GetCurrentProcess(), f, GetCurrentProcess(), &f, FILE_APPEND_DATA | SYNCHRONIZE,
                         FALSE, DUPLICATE_CLOSE_SOURCE))
        return MapError(GetLastError());
    h = reinterpret_cast<Handle>(f);
    const char *end = append ? TornLineEnd(path, f) : "";
    if (*end != 0) {
        int err = WriteAll(h, end, strlen(end));
        if (err != 0) {
            CloseHandle(f);
            return err;
        }
    }
    return 0;
}

int CreateFolders(const std::string &name)
{
    // Up from the file's folder to the first one there, then down again,
    // making each on the way. Anything but a missing folder is left for
    // the open to report.
    std::vector<size_t> missing;
    std::wstring path;
    for (size_t end = name.find_last_of("\\/"); end != std::string::npos && end > 0;
         end = name.find_last_of("\\/", end - 1)) {
        if (!FilePath(name.substr(0, end), path, MAX_PATH - 12) ||
            GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
            break;
        missing.push_back(end);
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
        FilePath(name.substr(0, *end), path, MAX_PATH - 12);
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return MapError(GetLastError());
    }
    return 0;
}

int FileSize(Handle h, uint64_t &size)
{
    LARGE_INTEGER n;
    if (!GetFileSizeEx(Win(h), &n))
        return MapError(GetLastError());
    size = static_cast<uint64_t>(n.QuadPart);
    return 0;
}

int ListFolder(const std::string &folder, std::vector<std::string> &names, bool folders)
{
    std::wstring path;
    if (!FilePath(folder.empty() ? std::string(".\\*") : folder + "*", path))
        return MapError(ERROR_INVALID_NAME);
    WIN32_FIND_DATAW e;
    HANDLE d = FindFirstFileW(path.c_str(), &e);
    if (d == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : MapError(GetLastError());
    do {
        std::string name;
        const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        const DWORD a = e.dwFileAttributes;
        const bool kind = folders ? (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                                  : (a & notFile) == 0;
        if (kind && wcscmp(e.cFileName, L".") != 0 && wcscmp(e.cFileName, L"..") != 0 && ToUtf8(e.cFileName, name))
            names.push_back(name);
    } while (FindNextFileW(d, &e));
    DWORD err = GetLastError();
    FindClose(d);
    return err == ERROR_NO_MORE_FILES ? 0 : MapError(err);
}

int RemoveFile(const std::string &name)
{
    std::wstring path;
    if (!FilePath(name, path))
        return ERROR_INVALID_NAME;
    return DeleteFileW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
}

NameKind KindOfName(const std::string &name)
{
    std::wstring path;
    if (!FilePath(name, path))
        return NameKind::kOther;
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? NameKind::kMissing : NameKind::kOther;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return NameKind::kLink;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return NameKind::kOther;
    // A hard link is a file with more than one name.
    HANDLE f = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    bool linked = IsValid(f) && GetFileInformationByHandle(f, &info) && info.nNumberOfLinks > 1;
    if (IsValid(f))
        CloseHandle(f);
    return linked ? NameKind::kLink : NameKind::kOther;
}

std::string FullPath(const std::string &name)
{
    std::wstring path;
    std::string full;
    if (!FromUtf8(name, path))
        return name;
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &out[0], nullptr);
    if (n == 0 || n >= out.size() || !ToUtf8(out.c_str(), full))
        return name;
    return full;
}

int PointLink(const std::string &name, const std::string &target, const std::string &file)
{
    std::wstring link, fresh, to, from;
    if (!FilePath(name, link) || !FilePath(name + ".new-link", fresh) || !FromUtf8(target, to) ||
        !FilePath(file, from))
        return ERROR_INVALID_NAME;
    if (KindOfName(name + ".new-link") == NameKind::kLink)
        DeleteFileW(fresh.c_str());
    // A symbolic link takes a privilege or developer mode (and wine's is
    // not moved over another), a hard link one volume.
    if (CreateSymbolicLinkW(fresh.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        if (MoveFileExW(fresh.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        DeleteFileW(fresh.c_str());
    }
    if (!CreateHardLinkW(fresh.c_str(), from.c_str(), nullptr))
        return static_cast<int>(GetLastError());
    if (!MoveFileExW(fresh.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD e = GetLastError();
        DeleteFileW(fresh.c_str());
        return static_cast<int>(e);
    }
    return 0;
}

int Sync(Handle h)
{
    HANDLE f = Win(h);
    if (!IsValid(f) || GetFileType(f) != FILE_TYPE_DISK)
        return 0;
    if (!FlushFileBuffers(f))
        return MapError(GetLastError());
    return 0;
}

int Close(Handle h)
{
    if (!CloseHandle(Win(h)))
        return MapError(GetLastError());
    return 0;
}

namespace {

// A command's output stream: a named pipe, the only kind a single thread
// can wait on together with another, read overlapped, one read under way
// at a time into a buffer of its own.
const DWORD kPipeBuffer = 64 * 1024;

struct PipeReader {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED ov = {};
    bool pending = false;  // a read is under way
    bool ended = false;    // the command's side is closed
    DWORD got = 0;         // bytes the last read brought
    DWORD taken = 0;       // of them, those ReadCommand handed on
    char buf[kPipeBuffer];
};

struct CommandReads {
    PipeReader streams[2];
};

// Cancels a read under way and waits for it to let go of the buffer.
void StopReading(PipeReader &r)
{
    DWORD n;
    if (r.pending && CancelIoEx(r.pipe, &r.ov))
        GetOverlappedResult(r.pipe, &r.ov, &n, TRUE);
    r.pending = false;
    if (IsValid(r.pipe))
        CloseHandle(r.pipe);
    r.pipe = INVALID_HANDLE_VALUE;
}

void FreeReads(void *p)
{
    CommandReads *reads = static_cast<CommandReads *>(p);
    for (PipeReader &r : reads->streams) {
        StopReading(r);
        if (r.ov.hEvent)
            CloseHandle(r.ov.hEvent);
    }
    delete reads;
}

// Our end of a pipe, and the end the command inherits.
int OpenPipe(PipeReader &r, int stream, HANDLE &commandEnd)
{
    std::wstring name = L"\\\\.\\pipe\\chronoscriber-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(stream) + L"-" + std::to_wstring(reinterpret_cast<uintptr_t>(&r));
    r.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!r.ov.hEvent)
        return MapError(GetLastError());
    r.pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, kPipeBuffer, 0, nullptr);
    if (!IsValid(r.pipe))
        return MapError(GetLastError());
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    commandEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsValid(commandEnd))
        return MapError(GetLastError());
    return 0;
}

bool Ended(DWORD e)
{
    return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF || e == ERROR_PIPE_NOT_CONNECTED;
}

// Starts the next read unless one is under way or bytes are waiting. One
// that completes at once signals its event as one that waits does.
int StartRead(PipeReader &r)
{
    if (r.pending || r.ended || r.taken < r.got)
        return 0;
    r.got = r.taken = 0;
    DWORD e = ReadFile(r.pipe, r.buf, kPipeBuffer, nullptr, &r.ov) ? ERROR_IO_PENDING : GetLastError();
    if (e == ERROR_IO_PENDING)
        r.pending = true;
    else if (Ended(e))
        r.ended = true;
    else
        return MapError(e);
    return 0;
}

int FinishRead(PipeReader &r)
{
    DWORD n = 0;
    r.pending = false;
    if (GetOverlappedResult(r.pipe, &r.ov, &n, FALSE)) {
        r.got = n;
        return 0;
    }
    DWORD e = GetLastError();
    if (!Ended(e))
        return MapError(e);
    r.ended = true;
    return 0;
}

// Standard input for the command: ours, in a handle it can inherit.
HANDLE InheritableInput()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), dup = nullptr;
    if (IsValid(in))
        DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return dup;
}

// Starts the command with these handles as its standard ones and no other
// handle of ours: an inherited copy of our standard output would keep its
// reader waiting for as long as the command, or a program it starts, lives.
// Answers 0 or the system's error number.
DWORD CreateCommand(std::wstring &cmd, HANDLE in, HANDLE out, HANDLE err, PROCESS_INFORMATION &pi)
{
    // Each handle once in the list, though one may stand for two streams.
    HANDLE handles[3] = {out};
    DWORD count = 1;
    for (HANDLE h : {err, in})
        if (h && h != out)
            handles[count++] = h;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::unique_ptr<char[]> room(new char[size]);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return GetLastError();
    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = list;
    DWORD code = 0;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr) ||
        !CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &si.StartupInfo, &pi))
        code = GetLastError();
    DeleteProcThreadAttributeList(list);
    return code;
}

} // namespace

int StartCommand(const std::vector<std::string> &, const std::string &line, bool apart, Child &child)
{
    std::wstring cmd;
    if (!FromUtf8(line, cmd)) {
        child.startError = ERROR_INVALID_NAME;
        return MapError(ERROR_INVALID_NAME);
    }
    std::shared_ptr<void> keep(new CommandReads(), FreeReads);
    CommandReads &reads = *static_cast<CommandReads *>(keep.get());
    // Not kept apart, both streams are the one pipe, which then has their
    // bytes in the order the command wrote them.
    HANDLE ends[2] = {nullptr, nullptr};
    int err = OpenPipe(reads.streams[0], 0, ends[0]);
    if (err == 0 && apart)
        err = OpenPipe(reads.streams[1], 1, ends[1]);
    // A failed pipe answers straight after the call that failed.
    child.startError = err != 0 ? static_cast<int>(GetLastError()) : 0;
    HANDLE in = InheritableInput();
    PROCESS_INFORMATION pi;
    if (err == 0) {
        DWORD e = CreateCommand(cmd, in, ends[0], apart ? ends[1] : ends[0], pi);
        child.startError = static_cast<int>(e);
        err = e != 0 ? MapError(e) : 0;
    }
    for (HANDLE h : {ends[0], ends[1], in})
        if (IsValid(h))
            CloseHandle(h);
    if (err != 0)
        return err;
    CloseHandle(pi.hThread);
    child.process = reinterpret_cast<intptr_t>(pi.hProcess);
    child.streams[0] = reinterpret_cast<Handle>(reads.streams[0].pipe);
    child.streams[1] = apart ? reinterpret_cast<Handle>(reads.streams[1].pipe) : kNoHandle;
    child.reads = keep;
    return 0;
}

bool MissingProgram(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

int WaitForCommand(Child &child, int &what, int64_t deadline)
{
    CommandReads &reads = *static_cast<CommandReads *>(child.reads.get());
    for (;;) {
        // Reset before the test: a request that comes after it sets it again.
        ResetEvent(wake);
        if (stopRequest.load() != 0 || (commandRequest.load() != 0 && !passedOn)) {
            what = kStopRequested;
            return 0;
        }
        HANDLE waits[3];
        int of[3];
        DWORD n = 0;
        for (int k : {1 - child.served, child.served}) {
            if (child.streams[k] == kNoHandle)
                continue;
            PipeReader &r = reads.streams[k];
            if (int err = StartRead(r))
                return err;
            if (r.taken < r.got || r.ended) {
                what = child.served = k;
                return 0;
            }
            waits[n] = r.ov.hEvent;
            of[n++] = k;
        }
        if (n == 0) {
            waits[n] = reinterpret_cast<HANDLE>(child.process);
            of[n++] = kCommandExited;
        }
        waits[n] = wake;
        of[n++] = kStopRequested;
        DWORD r = WaitForMultipleObjects(n, waits, FALSE, WaitTime(deadline));
        // A wait may end a little before its time: only the deadline says.
        if (r == WAIT_TIMEOUT && Monotonic() >= deadline) {
            what = kQuiet;
            return 0;
        }
        if (r == WAIT_TIMEOUT)
            continue;
        if (r >= WAIT_OBJECT_0 + n)
            return MapError(GetLastError());
        int woke = of[r - WAIT_OBJECT_0];
        if (woke == kCommandExited) {
            DWORD code = 0;
            if (!GetExitCodeProcess(reinterpret_cast<HANDLE>(child.process), &code))
                return MapError(GetLastError());
            child.ended = true;
            child.code = static_cast<int>(code);
            what = kCommandExited;
            return 0;
        }
        // A read that brought nothing (a write of no bytes) is started
        // again at the top, as a stream with bytes is answered there.
        if (woke != kStopRequested)
            if (int err = FinishRead(reads.streams[woke]))
                return err;
    }
}

int ReadCommand(Child &child, int stream, char *buf, size_t cap, size_t &got)
{
    PipeReader &r = static_cast<CommandReads *>(child.reads.get())->streams[stream];
    got = std::min(cap, static_cast<size_t>(r.got - r.taken));
    memcpy(buf, r.buf + r.taken, got);
    r.taken += static_cast<DWORD>(got);
    return 0;
}

void CloseCommandStream(Child &child, int stream)
{
    if (child.streams[stream] == kNoHandle)
        return;
    StopReading(static_cast<CommandReads *>(child.reads.get())->streams[stream]);
    child.streams[stream] = kNoHandle;
}

// The command shares this program's console, whose every program gets its
// Ctrl-C, Ctrl-Break and close: the request has reached it already.
void PassOnStopRequest(Child &)
{
    passedOn = true;
}

// The console's request has reached the command already: the run ends by
// it, the command left to it.
bool EndCommand(Child &)
{
    return false;
}

namespace {

// A precise reading and the tick count just after it: until the tick
// count says the second it fell in may have ended, a reading of the clock
// needs no call of the clock at all. The one piece of state besides the
// console handler's, and the main thread's alone.
struct ClockAnchor {
    WallClock reading;
    int64_t tick;          // GetTickCount64 in ms; -1 before the first
};
ClockAnchor anchor = {{0, 0}, -1};

} // namespace

// Under wine GetSystemTimeAsFileTime is a system call of 135 ns and the
// precise clock one of 52. The clock is read once a read, and a read brings
// a single line where the writer writes a line at a time (a console, a
// pipe from a program that flushes each line): there either call would be
// most of the filter's own time. GetTickCount64 reads the shared user data
// page in 2 ns under wine as on Windows. The tick count lags the clock by at most a
// tick (15.6 ms), so while it shows less than the rest of the anchor's
// second less 100 ms, the second is the anchor's, and the fraction the
// anchor's plus the ticks since, within a tick. In that last 100 ms every
// reading is a precise one, which becomes the anchor. A change of the
// system clock is seen at the latest when the anchor's second runs out.
WallClock Now()
{
    const int64_t kMarginMs = 100;
    const int64_t elapsed = static_cast<int64_t>(GetTickCount64()) - anchor.tick;
    const int64_t rest = (1000000000 - anchor.reading.nanoseconds) / 1000000;
    if (anchor.tick >= 0 && elapsed < rest - kMarginMs)
        return WallClock{anchor.reading.seconds,
                         anchor.reading.nanoseconds + static_cast<int32_t>(elapsed * 1000000)};
    anchor.reading = NowPrecise();
    anchor.tick = static_cast<int64_t>(GetTickCount64());
    return anchor.reading;
}

WallClock NowPrecise()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return Reading(ft);
}

// The performance counter runs at a rate fixed at boot. Whole seconds and
// the rest are converted apart: the ticks times 10^9 would overflow 64 bits
// a quarter of an hour after boot at the usual 10 MHz.
int64_t Monotonic()
{
    LARGE_INTEGER count, rate;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&rate);
    const int64_t n = count.QuadPart, f = rate.QuadPart;
    return n / f * 1000000000 + n % f * 1000000000 / f;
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

int StartInBackground(const std::string &command, const std::string &name, const std::string &failed,
                      Background &started)
{
    // The name reaches the command through the environment: cmd expands a
    // variable once and reads no % of its value (wine's cmd does, and
    // expands a %NAME% in it once more), and within the quotes nothing of
    // it is a command's; a Windows name holds no quote. No ! is read, nor
    // a ^ in quotes, without delayed expansion.
    std::wstring cmd, file;
    if (!FromUtf8("cmd.exe /d /v:off /s /c \"" + command + " \"%CHRONOSCRIBER_CLOSED%\"\"", cmd) || !FromUtf8(name, file))
        return ERROR_INVALID_NAME;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    HANDLE err = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &err, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    SetEnvironmentVariableW(L"CHRONOSCRIBER_CLOSED", file.c_str());
    PROCESS_INFORMATION pi;
    DWORD e = IsValid(in) && IsValid(err) ? CreateCommand(cmd, in, err, err, pi) : GetLastError();
    SetEnvironmentVariableW(L"CHRONOSCRIBER_CLOSED", nullptr);
    for (HANDLE h : {in, err})
        if (IsValid(h))
            CloseHandle(h);
    if (e != 0)
        return static_cast<int>(e);
    CloseHandle(pi.hThread);
    started.running.emplace_back(reinterpret_cast<intptr_t>(pi.hProcess), failed);
    return 0;
}

void ReapStarted(Background &started, bool atEnd)
{
    auto &running = started.running;
    for (size_t i = 0; i < running.size();) {
        HANDLE p = reinterpret_cast<HANDLE>(running[i].first);
        DWORD code = 0;
        if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) {
            if (!atEnd) {
                i++;
                continue;
            }
        } else if (GetExitCodeProcess(p, &code) && code != 0) {
            std::string line = running[i].second + "exit " + std::to_string(code) + "\r\n";
            WriteAll(StdErr(), line.data(), line.size());
        }
        CloseHandle(p);
        running.erase(running.begin() + static_cast<ptrdiff_t>(i));
    }
}

std::string SystemErrorText(int error, const std::string &subject)
{
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string s = n > 0 ? std::string(text, n) : "error " + std::to_string(static_cast<DWORD>(error));
    LocalFree(text);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    size_t at = s.find("%1");
    if (at != std::string::npos)
        s.replace(at, 2, subject);
    return s;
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
