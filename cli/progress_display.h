#pragma once
// What the console shows while a run goes on: on a terminal one live line per
// running export, redrawn in place; otherwise one line per terminal as it ends.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/fleet_export.h"

namespace brinmoor::cli {

using fleet::FleetEvents;
using fleet::Terminal;
using fleet::TerminalReport;

class ProgressDisplay {
public:
    // live: out is a console that takes ANSI escapes, `columns` wide.
    // A live display redraws the persons done on a thread of its own, at most
    // every 100 ms; the destructor stops and joins it.
    ProgressDisplay(std::ostream& out, const std::vector<Terminal>& terminals, bool live,
                    std::size_t columns = 80);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Events that draw; they may be called from several threads at once and
    // must not outlive the display. A person done only stores its count.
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
        std::size_t drawn_done = 0;
        Clock::time_point start;
    };

    void started(std::size_t terminal);
    void table_written(std::size_t terminal, std::size_t persons);
    void finished(const TerminalReport& report, std::size_t terminal);
    // Every redraw_interval until stopped: redraws when a count moved.
    void tick();
    // Redraws the live lines, with `above` (ended exports' lines) printed over them.
    void redraw(const std::string& above);

    std::ostream& out_;
    std::vector<std::string> addresses_;
    bool live_;
    std::size_t columns_;
    // Persons done per terminal, stored by the exporting threads.
    std::unique_ptr<std::atomic<std::size_t>[]> done_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::vector<Running> running_;
    std::size_t drawn_ = 0;
    std::thread ticker_;
};

}  // namespace brinmoor::cli
