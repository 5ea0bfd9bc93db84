/*
 * Builds the list of terminals to review, either from address entries or by scanning the folder.
 * Entries are folded by folder key, so one folder gives one spec that gathers its sites. With no
 * entries, review_terminals goes through found_in, which calls terminals_in and rewords an
 * unreadable folder as a runtime_error.
 */
#include "review/review_terminals.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/files/utf8_path.h"
#include "history/backup_folder.h"
#include "history/folder_name.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace fs = std::filesystem;

namespace {

std::vector<TerminalSpec> found_in(const fs::path& dir) {
    try {
        return terminals_in(dir);
    } catch (const history::FolderUnreadable& e) {
        throw std::runtime_error(unreadable_backup_folder(e.folder(), e.reason()));
    }
}

}  // namespace

std::vector<TerminalSpec> terminals_in(const fs::path& dir) {
    std::vector<TerminalSpec> terminals;
    for (const fs::path& folder :
         history::terminal_folders(dir, history::TerminalFolders::DatedRunsOrExport)) {
        // The folder's own name, for "." and "backup/" too.
        std::error_code ec;
        fs::path whole = fs::absolute(folder, ec).lexically_normal();
        // Normalizing "backup/" under /data gives /data/backup/, whose filename is empty; its
        // parent /data/backup yields the name "backup".
        if (!whole.has_filename()) whole = whole.parent_path();
        const std::string name = utf8_text(whole.filename());
        terminals.push_back({name, folder, {name}, true});
    }
    return terminals;
}

std::vector<TerminalSpec> review_terminals(
    const std::optional<std::vector<history::AddressEntry>>& listed, const fs::path& dir) {
    // A list given but empty still keeps the folder's own list from being read, and goes straight
    // to the scan.
    const std::vector<history::AddressEntry> entries =
        listed ? *listed
               : history::read_terminal_list(dir).value_or(std::vector<history::AddressEntry>{});
    if (entries.empty()) return found_in(dir);

    std::vector<TerminalSpec> terminals;
    // keys[i] belongs to terminals[i]: both grow together, so a position found in one indexes the
    // other.
    std::vector<std::string> keys;
    for (const history::AddressEntry& entry : entries) {
        const std::string name = history::portable_folder_name(entry.address);
        const std::string key = history::folder_key(name);
        const auto same = std::find(keys.begin(), keys.end(), key);
        TerminalSpec* terminal = nullptr;
        if (same == keys.end()) {
            keys.push_back(key);
            terminals.push_back(
                {entry.address, dir / utf8_path(name), {entry.address, name}, false});
            // Good for this pass only, as a later push_back may move the elements.
            terminal = &terminals.back();
        } else {
            // With keys A, B, A the third entry finds position 0 and adds only its site there.
            terminal = &terminals[static_cast<std::size_t>(same - keys.begin())];
        }
        if (!entry.site.empty() && std::find(terminal->keys.begin(), terminal->keys.end(),
                                             entry.site) == terminal->keys.end())
            terminal->keys.push_back(entry.site);
    }
    return terminals;
}

}  // namespace brinmoor::review
