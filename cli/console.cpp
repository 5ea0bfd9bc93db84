/*
 * Prepares standard error for live lines and fetches the arguments as UTF-8, with one
 * implementation for Windows and one for POSIX systems. The constructor settles whether live lines
 * work and how wide they may be; where it returns early, the defaults of not live and 80 columns
 * stand.
 */
#include "cli/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <io.h>
#include <shellapi.h>

#include <iostream>

#include "core/text/console_stream.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace brinmoor::cli {

#ifdef _WIN32

ConsoleSetup::ConsoleSetup() {
    write_standard_streams_to_consoles();
    if (!_isatty(_fileno(stderr))) return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return;
    saved_mode_ = mode;
    // Older consoles refuse escapes; they get the plain lines instead.
    if (!SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    // Set only once the mode has really changed, so the destructor leaves an untouched console
    // alone.
    restore_mode_ = true;
    live_ = true;
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both window edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns.
    if (GetConsoleScreenBufferInfo(err, &info))
        columns_ = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

ConsoleSetup::~ConsoleSetup() {
    // Flushed before the mode goes back, while the console still interprets escapes.
    std::cout.flush();
    std::cerr.flush();
    if (restore_mode_)
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), static_cast<DWORD>(saved_mode_));
}

std::vector<std::string> utf8_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) {
        // The length -1 makes the size count the terminating null: "abc" gives 4, and the resize
        // below trims it to 3. A failed conversion gives 0 and ends as an empty argument.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(std::strlen(arg.c_str()));
        args.push_back(arg);
    }
    LocalFree(wide);
    return args;
}

#else

ConsoleSetup::ConsoleSetup() {
    const char* term = std::getenv("TERM");
    // An unset TERM still counts as live; only "dumb" rules a terminal out.
    live_ = isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
    winsize size{};
    if (live_ && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        columns_ = size.ws_col;
}

ConsoleSetup::~ConsoleSetup() = default;

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

}  // namespace brinmoor::cli
