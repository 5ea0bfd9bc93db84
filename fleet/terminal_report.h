#pragma once
// What one terminal's part of a fleet run came to, for the fronts to place.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "history/dated_run.h"

namespace brinmoor::fleet {

struct TerminalReport {
    // AlreadyRunning: not started, another dated run of the terminal in DIR
    // being in progress.
    enum class Outcome { Completed, OtherStatus, Failed, Cancelled, AlreadyRunning };
    std::string address;
    Outcome outcome = Outcome::Cancelled;
    // The list reply's status for OtherStatus.
    long status = 0;
    // The list's person count, once out.csv was written.
    std::optional<std::size_t> persons;
    std::size_t pictures = 0;
    // For Failed: the window's standard error line, failure_line(address, what).
    std::string reason;
    // For Failed: the window's Japanese reason for that kind of failure
    // (failure_reason), or for a failure outside the export, the run's own.
    std::string explanation;
    // For AlreadyRunning: the other run's start ("2026-12-16 03:00:00").
    std::string running_since;
    std::chrono::duration<double> seconds{0};
    // For a completed --dated run: what changed since the earlier complete run.
    std::optional<history::ChangeCounts> changes;
    // Where its export went: the run's own folder for a dated run (for
    // AlreadyRunning the one tried for it, removed again).
    std::filesystem::path folder = {};
    // Why the file system of a dated run's folder could not lock it; the run
    // went on, unseen by other runs.
    std::optional<std::string> lock_failure = std::nullopt;
};

}  // namespace brinmoor::fleet
