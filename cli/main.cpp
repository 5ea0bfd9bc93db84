// brinmoor-export: the window's export from a console, for many terminals at
// once and for scheduled backups. The fleet's backup is brinmoor_fleet's job,
// the console's lines and the other commands brinmoor_cli's; this is the start.

#include <atomic>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/address_list.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "cli/repair_command.h"
#include "cli/review_command.h"
#include "cli/roster_command.h"
#include "cli/summary.h"
#include "cli/verify_command.h"
#include "core/export/cancellation.h"
#include "fleet/fleet_error.h"
#include "fleet/fleet_job.h"
#include "fleet/fleet_report.h"
#include "net/http_exchange.h"
#include "net/registry_client.h"

namespace {

using namespace brinmoor::cli;
namespace fleet = brinmoor::fleet;

// Shared by every export of the run; the handler only stores into atomics.
brinmoor::CancelToken run_token;
// Read by run() after the exports have ended, to tell an interrupted run from one that merely had
// failures.
std::atomic<bool> interrupted{false};
// A handler may run while the interrupted thread is in the middle of anything, so a lock inside
// the atomic could deadlock; a platform that needs one fails to build here.
static_assert(std::atomic<bool>::is_always_lock_free);

// The flag is stored ahead of the cancel, so exports winding down on the cancel do not reach the
// exit status before it is set.
extern "C" void on_interrupt(int signal_number) {
    interrupted.store(true);
    run_token.cancel();
#ifdef _WIN32
    // Windows puts the default action back before calling the handler.
    std::signal(signal_number, on_interrupt);
#else
    (void)signal_number;
#endif
}

// Each mode returns from its own branch and the export is what remains at the end. Failures leave
// as exceptions, which main turns into exit statuses.
int run(int argc, char** argv, const ConsoleSetup& console) {
    const Options options = parse_arguments(utf8_arguments(argc, argv));
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }
    if (options.version) {
        std::cout << "brinmoor-export " BRINMOOR_VERSION "\n";
        return 0;
    }
    if (options.roster) {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
        return convert_roster_file(options, std::cout, std::cerr, console.live(), console.columns(),
                                   run_token);
    }
    // Taken once, before any backup is read, so every age in a review or verification is measured
    // from the same moment however long the reading takes.
    const std::time_t start = std::time(nullptr);
    if (options.review) {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
        return review_backups(options, std::cout, std::cerr, console.live(), console.columns(),
                              start, run_token);
    }
    if (options.verify)
        return verify_backups(options, std::cout, std::cerr, console.live(), console.columns(),
                              start);
    // Repair, like verify above, is given no token and no handler is installed for it here, so
    // Ctrl+C keeps its default action.
    if (options.repair) return repair_backups(options, std::cout);
    // Filled by position: the values must stay in the order of FleetRequest's members.
    const fleet::FleetRequest request{collect_addresses(options),
                                      options.dir,
                                      options.dated,
                                      options.keep,
                                      options.fresh,
                                      options.jobs};

    // The display is made once the run's terminals are known, before any export.
    std::optional<ProgressDisplay> display;
    // Empty until prepared fills it. The events below therefore call through it by reference;
    // copying its functions now would copy empty ones, and calling those throws.
    fleet::FleetEvents drawn;
    fleet::FleetEvents events;
    events.prepared = [&](const std::vector<fleet::Terminal>& terminals) {
        // Printed before the display exists, since its redraws move the cursor up over the live
        // lines and count only the lines they drew themselves.
        for (const fleet::Terminal& t : terminals)
            if (t.lock_failure)
                std::cerr << "brinmoor-export: " << fleet::lock_failure_text(*t.lock_failure)
                          << std::endl;
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
        // The events hold a pointer to the display, so it lives in the optional outside this
        // lambda and lasts until run() returns.
        drawn = display.emplace(std::cerr, terminals, console.live(), console.columns()).events();
    };
    events.started = [&](std::size_t t) { drawn.started(t); };
    events.table_written = [&](std::size_t t, std::size_t persons) {
        drawn.table_written(t, persons);
    };
    // Redirected, the display leaves persons done alone, and so does the run.
    if (console.live())
        events.person_done = [&](std::size_t t, std::size_t done) { drawn.person_done(t, done); };
    events.finished = [&](std::size_t t, const fleet::TerminalReport& r) { drawn.finished(t, r); };

    const fleet::FleetResult result =
        fleet::run_fleet(request, brinmoor::http_registry_calls(), events, run_token,
                         [](const std::function<void()>& share) {
                             // Made on the worker's own thread and kept until its whole share is
                             // done, so it spans all the exports that worker takes.
                             const brinmoor::net::TransferScope transfers;
                             share();
                         });
    // The summary goes to standard output and the progress to standard error, so redirecting the
    // one leaves the other on the console.
    std::cout << summary_table(result.terminals, options.dated) << std::flush;
    int status = exit_status(result.terminals, interrupted.load());
    // A failure while finishing only turns a 0 into 1; a status already set, such as 130 for an
    // interrupted run, is kept.
    if (result.finish_failure) {
        std::cerr << "brinmoor-export: " << *result.finish_failure << std::endl;
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace

// The console setup is made outside the try so that it still holds while the handlers print. By
// then run() has unwound and its display has joined its thread, so no redraw crosses the message.
// UsageError is a std::runtime_error, so the specific handlers must stay ahead of std::exception
// or a wrong command line would return 1.
int main(int argc, char** argv) {
    const ConsoleSetup console;
    try {
        return run(argc, argv, console);
    } catch (const UsageError& e) {
        std::cerr << "brinmoor-export: " << e.what() << std::endl;
        return 2;
    } catch (const brinmoor::fleet::FleetRefused& e) {
        // Refused before anything was sent, as a wrong command line is.
        std::cerr << "brinmoor-export: " << e.what() << std::endl;
        return 2;
    } catch (const RosterRefused& e) {
        std::cerr << "brinmoor-export: " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "brinmoor-export: " << e.what() << std::endl;
        return 1;
    }
}
