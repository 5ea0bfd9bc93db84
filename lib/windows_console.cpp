#include "lib/windows_console.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "core/text/console_stream.h"
#endif

namespace brinmoor {

#ifdef _WIN32
namespace {

// A handle that a parent passed in (redirection to a file or a pipe) must be
// kept; a GUI program started from a console otherwise has none.
bool inherited(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_parent_console() {
    const bool out_inherited = inherited(STD_OUTPUT_HANDLE);
    const bool err_inherited = inherited(STD_ERROR_HANDLE);
    // A console handed down as it is (rare for a GUI program) shows Unicode too.
    write_standard_streams_to_consoles();
    if (out_inherited && err_inherited) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* reopened = nullptr;
    if (!out_inherited) freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (!err_inherited) freopen_s(&reopened, "CONOUT$", "w", stderr);
    // The C++ streams take the console's own Unicode call; drop any state an
    // earlier write to the missing handles left behind.
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        if (!out_inherited) write_to_console(std::cout, console);
        if (!err_inherited) write_to_console(std::cerr, console);
    }
    std::cout.clear();
    std::cerr.clear();
}
#else
void attach_parent_console() {}
#endif

}  // namespace brinmoor
