/*
 * Exports many terminals with a small pool of threads, the calling thread among them. Workers draw
 * indexes from one atomic counter, and export_one turns each terminal into a report, sending
 * events on the way. Each report goes into its own slot of a vector sized beforehand, so the slots
 * need no lock. Failures of an export become part of its report instead of leaving the worker.
 */
#include "fleet/fleet_export.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "core/export/export_report.h"
#include "core/export/failure_message.h"
#include "core/export/registration_export.h"
#include "fleet/fleet_report.h"

namespace brinmoor::fleet {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = TerminalReport::Outcome;

// What is known of a terminal before its export.
TerminalReport report_of(const Terminal& terminal) {
    TerminalReport report;
    report.address = terminal.address;
    report.folder = terminal.folder;
    report.lock_failure = terminal.lock_failure;
    return report;
}

// Checks for another run before it checks for a cancel, so such a terminal is reported
// AlreadyRunning in a cancelled run too. It gets a finished event without a started one.
TerminalReport export_one(std::size_t index, const Terminal& terminal, const RegistryCalls& calls,
                          const CancelToken& cancel, const FleetEvents& events) {
    TerminalReport report = report_of(terminal);
    if (terminal.running_since) {
        report.outcome = Outcome::AlreadyRunning;
        report.running_since = *terminal.running_since;
        if (events.finished) events.finished(index, report);
        return report;
    }
    // The report goes back as report_of made it, and neither started nor finished is sent.
    if (cancel.cancelled()) return report;
    // A steady clock, so a change of the system's time does not distort the duration.
    const auto start = Clock::now();
    if (events.started) events.started(index);
    ExportObserver observer;
    // The observer keeps the counts in the report as they come, so they are there even if the
    // export later throws.
    observer.table_written = [&](std::size_t persons) {
        report.persons = persons;
        if (events.table_written) events.table_written(index, persons);
    };
    observer.person_done = [&](std::size_t done) {
        report.pictures = done;
        if (events.person_done) events.person_done(index, done);
    };
    try {
        std::optional<history::DatedExport> dated;
        // Without a dated plan, dated stays empty and the export gets the plain calls and an empty
        // PictureWriter.
        if (terminal.dated) dated.emplace(terminal.folder, *terminal.dated, calls);
        const ExportResult result = export_registrations(
            terminal.address, dated ? dated->calls() : calls, terminal.folder, observer, cancel,
            dated ? dated->picture_writer() : PictureWriter());
        report.status = result.status;
        report.persons = result.persons;
        report.pictures = result.done;
        switch (result.outcome) {
            case ExportResult::Outcome::Completed:
                // complete comes before the outcome is set and may throw; the run is then reported
                // as Failed by the handler below, though its export went through.
                if (dated) report.changes = dated->complete();
                report.outcome = Outcome::Completed;
                break;
            case ExportResult::Outcome::OtherStatus:
                report.outcome = Outcome::OtherStatus;
                break;
            case ExportResult::Outcome::Cancelled:
                report.outcome = Outcome::Cancelled;
                break;
        }
    } catch (const ExportError& e) {
        report.outcome = Outcome::Failed;
        // The failure's own count replaces the one the observer kept.
        report.pictures = e.failure().pictures_written;
        report.reason = failure_line(terminal.address, e.what());
        report.explanation = failure_reason(terminal.address, e.failure());
    } catch (const std::exception& e) {
        // What a dated run does beyond the export: its report, manifest,
        // flush, mark and the removal of old runs.
        report.outcome = Outcome::Failed;
        report.reason = failure_line(terminal.address, e.what());
        report.explanation = unfinished_run_reason();
    }
    report.seconds = Clock::now() - start;
    if (events.finished) events.finished(index, report);
    return report;
}

}  // namespace

std::vector<TerminalReport> export_fleet(const std::vector<Terminal>& terminals,
                                         const RegistryCalls& calls, unsigned jobs,
                                         const CancelToken& cancel, const FleetEvents& events,
                                         const WorkerWrapper& around_worker) {
    std::vector<TerminalReport> reports(terminals.size());
    // Fills in address, folder and lock failure before any worker starts, so every slot names its
    // terminal.
    for (std::size_t i = 0; i < terminals.size(); ++i) reports[i] = report_of(terminals[i]);
    std::atomic<std::size_t> next{0};
    // Each worker takes the next terminal not yet taken, so the order holds
    // whatever the number of workers that could be started.
    const auto share = [&]() noexcept {
        // fetch_add gives each index to one worker only. A worker that draws an index past the end
        // stops, and the counter running beyond the size does no harm.
        for (std::size_t i; (i = next.fetch_add(1)) < terminals.size();)
            reports[i] = export_one(i, terminals[i], calls, cancel, events);
    };
    const auto work = [&] {
        if (around_worker)
            around_worker(share);
        else
            share();
    };
    // No more workers than terminals, and at least one for a jobs of 0: 4 jobs for 3 terminals
    // give 3 workers, which are two new threads and this one.
    const std::size_t workers = std::min<std::size_t>(std::max(jobs, 1u), terminals.size());
    std::vector<std::thread> threads;
    for (std::size_t n = 1; n < workers; ++n) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // The system gives no more threads: fewer workers share the run.
            break;
        }
    }
    // This thread works too, so the run gets done even when no thread could be started.
    work();
    // The workers use this function's locals by reference, so it must not return before they end.
    for (std::thread& t : threads) t.join();
    return reports;
}

}  // namespace brinmoor::fleet
