#pragma once
// The exports of many terminals, up to a number of them at once.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/export/cancellation.h"
#include "core/export/registry_api.h"
#include "fleet/run_folders.h"
#include "fleet/terminal_report.h"

namespace brinmoor::fleet {

// Told of each terminal's progress by its index in the run, on the thread
// exporting it; several threads call at once. Any may be empty.
struct FleetEvents {
    // Told by run_fleet once, on its own thread, of the run's terminals as
    // their folders were made, before any export starts.
    std::function<void(const std::vector<Terminal>& terminals)> prepared;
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

}  // namespace brinmoor::fleet
