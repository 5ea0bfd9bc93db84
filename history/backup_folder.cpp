/*
 * Picks out the subfolders of a backup folder that hold a terminal's data, judging each by its
 * direct contents. Failure to list the top folder throws, while a subfolder that cannot be listed
 * is merely passed over unless its out.csv already qualified it.
 */
#include "history/backup_folder.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "history/run_history.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

bool holds_table(const fs::path& folder) {
    std::error_code ec;
    // symlink_status does not follow links, so an out.csv that is itself a link does not count.
    return fs::symlink_status(folder / "out.csv", ec).type() == fs::file_type::regular;
}

[[noreturn]] void unreadable(const fs::path& dir, const std::error_code& ec) {
    throw FolderUnreadable(dir, system_error_text(ec));
}

}  // namespace

FolderUnreadable::FolderUnreadable(fs::path folder, std::string reason)
    : std::runtime_error("フォルダ " + quoted_path(folder) + " を読めません: " + reason),
      folder_(std::move(folder)),
      reason_(std::move(reason)) {}

std::vector<fs::path> terminal_folders(const fs::path& dir, TerminalFolders kinds) {
    const bool exports = kinds == TerminalFolders::DatedRunsOrExport;
    if (exports && holds_table(dir)) return {dir};
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) unreadable(dir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code inner;
        if (!fs::is_directory(it->path(), inner)) continue;
        bool terminal = exports && holds_table(it->path());
        for (fs::directory_iterator run(it->path(), inner), none;
             !terminal && !inner && run != none; run.increment(inner))
            terminal = is_dated_run_name(utf8_text(run->path().filename()));
        if (terminal) folders.push_back(it->path());
    }
    // A failed increment also leaves the iterator at the end, so only ec tells a broken listing
    // from a finished one; without this check a partial list would be returned.
    if (ec) unreadable(dir, ec);
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return utf8_text(a.filename()) < utf8_text(b.filename());
    });
    return folders;
}

}  // namespace brinmoor::history
