#pragma once
// Where each terminal's export goes, made before anything is sent.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "address_list.h"
#include "dated_run.h"

namespace brinmoor::cli {

struct Terminal {
    std::string address;
    // Receives out.csv and faces/, as the window's working directory does.
    std::filesystem::path folder;
    // Set for a --dated run (folder is then the run's own folder).
    std::optional<history::DatedPlan> dated = std::nullopt;
};

// Gives every address its folder DIR/<portable name>/, one level deeper in a
// new folder `dated` when that is set (a name in use gets "_2", "_3", ... so an
// earlier run is never written into), and makes each with its faces folder.
// Every folder made is private (see private_folder.h). With `dated`, each
// terminal's plan holds its newest earlier complete run and keep.
// Throws UsageError, before making anything, when two addresses give the same
// folder, and when a folder cannot be made.
std::vector<Terminal> prepare_folders(const std::vector<AddressEntry>& entries,
                                      const std::filesystem::path& dir,
                                      const std::optional<std::string>& dated,
                                      std::optional<unsigned> keep = std::nullopt);

}  // namespace brinmoor::cli
