/*
 * Turns the options into the folders a command works on, either by scanning the backup folder or
 * by deriving one folder per listed address.
 */
#include "cli/chosen_terminals.h"

#include <set>

#include "cli/address_list.h"
#include "cli/folder_name.h"
#include "core/files/utf8_path.h"
#include "history/backup_folder.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

std::vector<ChosenTerminal> chosen_terminals(const Options& options) {
    std::vector<ChosenTerminal> terminals;
    const std::vector<AddressEntry> entries = listed_addresses(options);
    if (entries.empty()) {
        for (const fs::path& folder :
             history::terminal_folders(options.dir, history::TerminalFolders::DatedRuns))
            terminals.push_back({folder, shown(utf8_text(folder.filename()))});
        return terminals;
    }
    std::set<std::string> keys;
    for (const AddressEntry& entry : entries) {
        const std::string name = portable_folder_name(entry.address);
        // Compared by folder key, not by address text: two spellings with the same key give one
        // terminal, shown under the spelling listed first.
        if (!keys.insert(folder_key(name)).second) continue;
        terminals.push_back({options.dir / utf8_path(name), shown(entry.address)});
    }
    return terminals;
}

}  // namespace brinmoor::cli
