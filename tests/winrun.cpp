// Starts a Windows program the way a Windows shell or service would, for
// the end-to-end cases that a launcher from the host cannot arrange:
//
//   winrun.exe PROGRAM
//
// WINRUN_CMDLINE   the exact command line the program gets (a host
//                  launcher quotes and escapes every argument itself), in
//                  UTF-16 as the environment holds it, so that it may name
//                  files the ANSI code page has no characters for
// WINRUN_NO_STDIN  when set, the program starts with no standard input
//                  handle at all
// WINRUN_CTRL_C    a file name: once the file exists, Ctrl-C is sent to
//                  the console the program runs in
// WINRUN_NOWAIT_STDOUT  when set, the program's standard output is a
//                  Windows pipe of 4 KiB in no-wait mode (a write to it
//                  when full takes nothing and succeeds), which winrun
//                  drains slowly into its own standard output
// WINRUN_PIPE      a name: the named pipe \\.\pipe\NAME is there, with
//                  room for 64 KiB, while the program runs
//
// The program gets this process's standard handles and a console of its
// own, with Ctrl-C handled as usual. winrun ends with the program's exit
// code; an exit code of 99 with a message means winrun itself failed.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL WINAPI IgnoreControl(DWORD)
{
    return TRUE;
}

int Fail(const char *what)
{
    fprintf(stderr, "winrun: %s failed: error %lu\n", what, GetLastError());
    return 99;
}

std::string Env(const char *name)
{
    char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::wstring WideEnv(const wchar_t *name)
{
    static wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

std::wstring Wide(const char *s)
{
    wchar_t w[32768];
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, w, 32768);
    return n > 0 ? std::wstring(w, static_cast<size_t>(n - 1)) : std::wstring();
}

// Copies the pipe to out in small reads with pauses, so that the writer
// finds it full now and then, until the writer's end is closed.
void DrainSlowly(HANDLE pipe, HANDLE out)
{
    char buf[512];
    DWORD n, w;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
        WriteFile(out, buf, n, &w, nullptr);
        Sleep(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: winrun PROGRAM\n");
        return 99;
    }
    const std::wstring program = Wide(argv[1]);
    std::wstring cmdline = WideEnv(L"WINRUN_CMDLINE");
    if (cmdline.empty())
        cmdline = L"\"" + program + L"\"";
    const bool noStdin = !Env("WINRUN_NO_STDIN").empty();
    const std::string trigger = Env("WINRUN_CTRL_C");
    const bool noWait = !Env("WINRUN_NOWAIT_STDOUT").empty();
    const std::string pipe = Env("WINRUN_PIPE");
    if (!pipe.empty() &&
        CreateNamedPipeA(("\\\\.\\pipe\\" + pipe).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                         65536, 65536, 0, nullptr) == INVALID_HANDLE_VALUE)
        return Fail("CreateNamedPipe");

    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    // A console of our own for Ctrl-C to be sent in. Ctrl-C is handled as
    // usual in the program (the setting is inherited); winrun ignores it.
    if (!trigger.empty()) {
        FreeConsole();
        if (!AllocConsole())
            return Fail("AllocConsole");
        SetStdHandle(STD_ERROR_HANDLE, err);
        SetConsoleCtrlHandler(nullptr, FALSE);
        SetConsoleCtrlHandler(IgnoreControl, TRUE);
    }

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = noStdin ? nullptr : in;
    si.hStdOutput = out;
    HANDLE drain = nullptr;
    if (noWait) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE w;
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        if (!CreatePipe(&drain, &w, &inherit, 4096) || !SetHandleInformation(drain, HANDLE_FLAG_INHERIT, 0) ||
            !SetNamedPipeHandleState(w, &mode, nullptr, nullptr))
            return Fail("the no-wait pipe");
        si.hStdOutput = w;
    }
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    // Under load wine now and then fails to start a process with an
    // internal error; another try then works.
    for (int tries = 1;; tries++) {
        std::wstring line = cmdline;    // CreateProcess may write into it
        if (CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            break;
        if (GetLastError() != ERROR_INTERNAL_ERROR || tries == 5)
            return Fail("CreateProcess");
        Sleep(100);
    }

    if (noWait) {
        CloseHandle(si.hStdOutput);
        DrainSlowly(drain, out);
    }
    if (!trigger.empty()) {
        while (GetFileAttributesA(trigger.c_str()) == INVALID_FILE_ATTRIBUTES)
            if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0)
                break;
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            return Fail("GenerateConsoleCtrlEvent");
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
