// hold-file PATH RELEASE: holds the file at PATH open as Excel holds an open
// workbook (read and write access, other programs may only read), says "held"
// on its standard output, and lets go once the file RELEASE exists, or after
// five minutes, so that a test that dies never leaves it behind.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 3) {
        std::fputs("usage: hold-file PATH RELEASE\n", stderr);
        return 2;
    }
    HANDLE held = CreateFileW(args[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold-file: cannot open the file (Windows error %lu)\n",
                     GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (int waited = 0; waited < 300 * 20; ++waited) {
        if (GetFileAttributesW(args[2]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    CloseHandle(held);
    LocalFree(args);
    return 0;
}
