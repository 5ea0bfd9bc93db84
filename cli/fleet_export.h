#pragma once
// The exports of many terminals, up to a number of them at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_folders.h"
#include "core/export/cancellation.h"
#include "core/export/registry_api.h"

namespace brinmoor::cli {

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
};

// Told of each terminal's progress by its index in the run, on the thread
// exporting it; several threads call at once. Any may be empty.
struct FleetEvents {
    std::function<void(std::size_t terminal)> started;
    std::function<void(std::size_t terminal, std::size_t persons)> table_written;
    std::function<void(std::size_t terminal, std::size_t done)> person_done;
    std::function<void(std::size_t terminal, const TerminalReport&)> finished;
};

// Exports every terminal into its folder, up to `jobs` at a time in the order
// given, each with its own sequence of requests; this thread is one of the
// workers and all others are joined before it returns. A cancel stops the
// running exports and starts no more: those never started are reported
// Cancelled without a request. A terminal with a dated plan is exported as a
// DatedExport, completed once its export has; one whose other run is in
// progress is reported AlreadyRunning without a request. Returns the reports in the
// terminals' order.
// around_worker, when given, runs each worker's share on that worker's thread
// (brinmoor-export keeps the client's transfer scope around it).
using WorkerWrapper = std::function<void(const std::function<void()>& share)>;
std::vector<TerminalReport> export_fleet(const std::vector<Terminal>& terminals,
                                         const RegistryCalls& calls, unsigned jobs,
                                         const CancelToken& cancel, const FleetEvents& events = {},
                                         const WorkerWrapper& around_worker = {});

}  // namespace brinmoor::cli
