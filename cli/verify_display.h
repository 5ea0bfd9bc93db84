#pragma once
// What the console shows while --verify reads: on a console one live line
// (runs checked, bytes read of the total and a bar) redrawn in place and
// cleared at the end; otherwise one line per run as it is checked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "history/verify.h"

namespace brinmoor::cli {

class VerifyDisplay {
public:
    // live: out is a console that takes ANSI escapes, `columns` wide.
    VerifyDisplay(std::ostream& out, bool live, std::size_t columns = 80);
    // Clears the live line.
    ~VerifyDisplay();
    VerifyDisplay(const VerifyDisplay&) = delete;
    VerifyDisplay& operator=(const VerifyDisplay&) = delete;

    // Events that draw, on the verifying thread; they must not outlive the display.
    history::VerifyEvents events();

    // "検証中 3/30 回  12.3 / 387.0 MB [#####---------------]", narrower than columns.
    static std::string live_line(std::size_t runs_done, std::size_t runs, std::uint64_t read,
                                 std::uint64_t total, std::size_t columns);

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::ostream& out_;
    bool live_;
    std::size_t columns_;
    std::size_t runs_ = 0;
    std::size_t runs_done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t read_ = 0;
    bool drawn_ = false;
    Clock::time_point last_draw_{};
};

}  // namespace brinmoor::cli
