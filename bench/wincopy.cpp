// The floor for the Windows build: standard input copied to a file (or to
// standard output) with a ReadFile/WriteFile loop of 128 KiB, the read
// size the filter uses. Whatever the filter does per line comes on top of
// this.
//
//   wincopy.exe [FILE] < input
#include <windows.h>

int main(int argc, char **argv)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc > 1)
        out = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return 1;
    static char buf[128 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0)
            break;
        for (DWORD done = 0; done < got;) {
            DWORD w = 0;
            if (!WriteFile(out, buf + done, got - done, &w, nullptr) || w == 0)
                return 1;
            done += w;
        }
    }
    return CloseHandle(out) ? 0 : 1;
}
