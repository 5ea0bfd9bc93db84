#pragma once
// What the console shows while a run goes on: on a terminal one live line per
// running export, redrawn in place; otherwise one line per terminal as it ends.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fleet_export.h"

namespace brinmoor::cli {

class ProgressDisplay {
public:
    // live: out is a console that takes ANSI escapes, `columns` wide.
    ProgressDisplay(std::ostream& out, const std::vector<Terminal>& terminals, bool live,
                    std::size_t columns = 80);

    // Events that draw; they may be called from several threads at once and
    // must not outlive the display.
    FleetEvents events();

    // The live line of a running export: address, persons done of n, a bar and
    // persons per second, narrower than `columns`.
    static std::string live_line(const std::string& address, std::optional<std::size_t> persons,
                                 std::size_t done, double persons_per_second, std::size_t columns);

private:
    using Clock = std::chrono::steady_clock;
    struct Running {
        std::size_t terminal;
        std::optional<std::size_t> persons;
        std::size_t done = 0;
        Clock::time_point start;
    };

    void started(std::size_t terminal);
    void progressed(std::size_t terminal, std::optional<std::size_t> persons, std::size_t done);
    void finished(const TerminalReport& report, std::size_t terminal);
    // Redraws the live lines, with `above` (ended exports' lines) printed over them.
    void redraw(const std::string& above);

    std::ostream& out_;
    std::vector<std::string> addresses_;
    bool live_;
    std::size_t columns_;
    std::mutex mutex_;
    std::vector<Running> running_;
    std::size_t drawn_ = 0;
    Clock::time_point last_draw_{};
};

}  // namespace brinmoor::cli
