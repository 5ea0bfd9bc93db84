#pragma once
// Where each terminal's export goes, made before anything is sent.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "address_list.h"

namespace brinmoor::cli {

struct Terminal {
    std::string address;
    // Receives out.csv and faces/, as the window's working directory does.
    std::filesystem::path folder;
};

// Gives every address its folder DIR/<portable name>/, one level deeper in a
// new folder `dated` when that is set (a name in use gets "_2", "_3", ... so an
// earlier run is never written into), and makes each with its faces folder.
// Throws UsageError, before making anything, when two addresses give the same
// folder, and when a folder cannot be made.
std::vector<Terminal> prepare_folders(const std::vector<AddressEntry>& entries,
                                      const std::filesystem::path& dir,
                                      const std::optional<std::string>& dated);

}  // namespace brinmoor::cli
