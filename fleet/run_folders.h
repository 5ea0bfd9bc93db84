#pragma once
// Where each terminal's export goes, made before anything is sent.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/dated_run.h"
#include "history/run_lock.h"
#include "history/terminal_list.h"

namespace brinmoor::fleet {

struct Terminal {
    std::string address;
    // Receives out.csv and faces/, as the window's working directory does.
    std::filesystem::path folder;
    // Set for a --dated run (folder is then the run's own folder).
    std::optional<history::DatedPlan> dated = std::nullopt;
    // The dated run's lock on its folder, held for the whole run; none when
    // the folder's file system could not lock it (lock_failure says why).
    std::shared_ptr<history::RunLock> lock = nullptr;
    std::optional<std::string> lock_failure = std::nullopt;
    // Another dated run of this terminal in the same DIR is in progress,
    // started at this time ("2026-12-16 03:00:00"): this one does not start.
    std::optional<std::string> running_since = std::nullopt;
    // The sites the list puts it under, in the order first seen.
    std::vector<std::string> sites = {};
};

// Gives every address its folder DIR/<portable name>/, one level deeper in a
// new folder `dated` when that is set (a name in use gets "_2", "_3", ... so an
// earlier run is never written into), and makes each with its faces folder.
// Every folder made is private (see private_folder.h). With `dated`, each
// terminal's plan holds its newest earlier complete run, keep and fresh, and
// its run folder is locked; a terminal whose earlier run in DIR is still in
// progress gets running_since and no folder of its own (the one tried for it
// is removed again), so that it is left out and nothing of it is touched.
// An address listed more than once (under several sites, or twice) is one
// terminal with every site it was listed under. Throws FleetRefused, before
// making anything, when two different addresses give the same folder, and
// when a folder cannot be made.
std::vector<Terminal> prepare_folders(const std::vector<history::AddressEntry>& entries,
                                      const std::filesystem::path& dir,
                                      const std::optional<std::string>& dated,
                                      std::optional<unsigned> keep = std::nullopt,
                                      bool fresh = false);

}  // namespace brinmoor::fleet
