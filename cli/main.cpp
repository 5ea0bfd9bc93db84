// brinmoor-export: the window's export from a console, for many terminals at
// once and for scheduled backups. Everything but the start lives in brinmoor_cli.

#include <atomic>
#include <csignal>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "cli/address_list.h"
#include "cli/console.h"
#include "cli/dated_fleet.h"
#include "cli/fleet_export.h"
#include "cli/folder_name.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "cli/review_command.h"
#include "cli/roster_command.h"
#include "cli/run_folders.h"
#include "cli/summary.h"
#include "cli/verify_command.h"
#include "core/export/cancellation.h"
#include "core/text/local_time.h"
#include "net/http_exchange.h"
#include "net/registry_client.h"

namespace {

using namespace brinmoor::cli;

// Shared by every export of the run; the handler only stores into atomics.
brinmoor::CancelToken run_token;
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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
    const auto entries = collect_addresses(options);
    std::optional<std::string> dated;
    if (options.dated) dated = dated_folder_name(brinmoor::local_time(start));
    const auto terminals =
        prepare_folders(entries, options.dir, dated, options.keep, options.fresh);
    for (const Terminal& t : terminals)
        if (t.lock_failure)
            std::cerr << "brinmoor-export: " << shown(*t.lock_failure)
                      << "（実行は続けますが、ほかの実行からは実行中と見えません）" << std::endl;

    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    ProgressDisplay display(std::cerr, terminals, console.live(), console.columns());
    const auto reports = export_fleet(terminals, brinmoor::http_registry_calls(), options.jobs,
                                      run_token, display.events(), [](const std::function<void()>& share) {
                                          const brinmoor::net::TransferScope transfers;
                                          share();
                                      });
    std::cout << summary_table(reports, options.dated) << std::flush;
    int status = exit_status(reports, interrupted.load());
    if (options.dated) {
        try {
            finish_dated_fleet(terminals, reports, options.dir, std::time(nullptr));
        } catch (const std::exception& e) {
            std::cerr << "brinmoor-export: " << e.what() << std::endl;
            if (status == 0) status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const ConsoleSetup console;
    try {
        return run(argc, argv, console);
    } catch (const UsageError& e) {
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
