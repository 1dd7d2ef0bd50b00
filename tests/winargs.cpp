// Writes the command line it was started with, as Windows hands it over, in
// UTF-8 and followed by LF, to standard output: for the end-to-end cases
// that check a command line is handed on unchanged.
#include <windows.h>

#include <string>

int main()
{
    const wchar_t *line = GetCommandLineW();
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return 99;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, &out[0], n, nullptr, nullptr);
    out.back() = '\n';
    DWORD written;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
                     nullptr) ? 0 : 99;
}
