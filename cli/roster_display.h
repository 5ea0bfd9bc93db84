#pragma once
// What the console shows while a roster is converted: on a console one live
// line (rows written of the total, a bar, rows per second) redrawn in place
// and cleared at the end; otherwise nothing until the problems and the summary.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace brinmoor::cli {

class RosterDisplay {
public:
    // live: out is a console that takes ANSI escapes, `columns` wide.
    RosterDisplay(std::ostream& out, bool live, std::size_t columns = 80);
    // Clears the live line.
    ~RosterDisplay();
    RosterDisplay(const RosterDisplay&) = delete;
    RosterDisplay& operator=(const RosterDisplay&) = delete;

    // Rows written so far, on the converting thread; redraws at most every
    // 100 ms and at the last row.
    void rows_done(std::size_t done, std::size_t total);

    // "変換中 120/10000 行 [#-------------------] 85.2 行/秒", narrower than columns.
    static std::string live_line(std::size_t done, std::size_t total, double rows_per_second,
                                 std::size_t columns);

private:
    using Clock = std::chrono::steady_clock;

    std::ostream& out_;
    bool live_;
    std::size_t columns_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_draw_{};
    bool drawn_ = false;
};

}  // namespace brinmoor::cli
