#pragma once
// The terminals a command over the backup folder works on: those of the
// given addresses, or every terminal folder of --dir.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/options.h"

namespace brinmoor::cli {

struct ChosenTerminal {
    std::filesystem::path folder;
    std::string name;  // as the messages give it
};

// The given addresses' folders under options.dir (a folder given twice once;
// nothing else of an address is judged), or every folder there that holds
// dated runs. Throws UsageError for a --from file that cannot be read,
// history::FolderUnreadable for a backup folder that cannot be listed.
std::vector<ChosenTerminal> chosen_terminals(const Options& options);

}  // namespace brinmoor::cli
