/*
 * Closes a dated run after its exports have ended. For each terminal it first records an
 * incomplete run's reason and then releases the lock, and only when all are through does it write
 * the page. A reason that cannot be written is kept aside, so it stops neither the other terminals
 * nor the page.
 */
#include "fleet/dated_fleet.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "fleet/fleet_report.h"
#include "history/fleet_page.h"
#include "history/folder_name.h"
#include "history/incomplete_run.h"

namespace brinmoor::fleet {

void finish_dated_fleet(const std::vector<Terminal>& terminals,
                        const std::vector<TerminalReport>& reports,
                        const std::filesystem::path& dir, std::time_t now) {
    std::optional<std::string> first_failure;
    // The two lists are matched by index, so reports must be in the order of terminals.
    for (std::size_t i = 0; i < terminals.size() && i < reports.size(); ++i) {
        const TerminalReport& report = reports[i];
        // A terminal not started has no run folder of its own.
        if (report.outcome != TerminalReport::Outcome::Completed &&
            report.outcome != TerminalReport::Outcome::AlreadyRunning) {
            try {
                history::record_incomplete(terminals[i].folder,
                                           {report.address, reason_text(report), report.reason});
            } catch (const std::exception& e) {
                // Only the first message is kept, and the loop goes on so that this terminal's
                // lock is still released.
                if (!first_failure) first_failure = e.what();
            }
        }
        // The run has ended: the page shows it as it ended, not in progress.
        if (terminals[i].lock) terminals[i].lock->release();
    }
    history::SitesByFolder sites;
    // Keyed by the folder name made from the address, not by the address itself. A terminal
    // without sites gets no entry.
    for (const Terminal& t : terminals)
        if (!t.sites.empty())
            sites[history::folder_key(history::portable_folder_name(t.address))] = t.sites;
    history::write_fleet_page(dir, now, sites);
    // Thrown last, when the locks are released and the page is written.
    if (first_failure) throw std::runtime_error(*first_failure);
}

}  // namespace brinmoor::fleet
