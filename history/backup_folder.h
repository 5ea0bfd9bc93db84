#pragma once
// The terminal folders of a backup folder: where each terminal's runs (or a
// plain export's out.csv and faces/) lie.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinmoor::history {

// A backup folder that cannot be listed: the message says so in Japanese,
// the system's reason after it.
class FolderUnreadable : public std::runtime_error {
public:
    FolderUnreadable(std::filesystem::path folder, std::string reason);
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    std::string reason_;
};

// What a terminal folder is taken to hold.
enum class TerminalFolders {
    DatedRuns,         // a folder with a dated run's name in it
    DatedRunsOrExport  // that, or an export's out.csv (and `dir` itself when it holds one)
};

// The folders under `dir` (a link to a folder is taken as the
// administrator's) that hold what `kinds` names, in byte order of their
// names; for DatedRunsOrExport, just `dir` when it is itself an export's
// folder. Throws FolderUnreadable when `dir` cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> terminal_folders(const std::filesystem::path& dir,
                                                                  TerminalFolders kinds);

}  // namespace brinmoor::history
