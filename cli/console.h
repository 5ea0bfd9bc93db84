#pragma once
// The few things the program asks of its console and its platform.

#include <cstddef>
#include <string>
#include <vector>

namespace brinmoor::cli {

// For the program's life: text for a console goes to it in Unicode (its code
// page is left alone), and the standard error stream takes ANSI escapes when
// it is a console; the console's earlier mode comes back at the end.
class ConsoleSetup {
public:
    ConsoleSetup();
    ~ConsoleSetup();
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

    // Whether live lines can be drawn on the standard error stream.
    bool live() const { return live_; }
    // Its width in columns (80 when unknown).
    std::size_t columns() const { return columns_; }

private:
    bool live_ = false;
    std::size_t columns_ = 80;
    unsigned long saved_mode_ = 0;
    bool restore_mode_ = false;
};

// The arguments after the program name as UTF-8 (Windows hands main them in
// the ANSI code page, so they are read again from the wide command line there).
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace brinmoor::cli
