#pragma once
// The terminal folders of a backup folder: where each terminal's runs (or a
// plain export's out.csv and faces/) lie.

#include <filesystem>
#include <vector>

namespace brinmoor::history {

// What a terminal folder is taken to hold.
enum class TerminalFolders {
    DatedRuns,        // a folder with a dated run's name in it
    DatedRunsOrExport // that, or an export's out.csv (and `dir` itself when it holds one)
};

// The folders under `dir` (a link to a folder is taken as the
// administrator's) that hold what `kinds` names, in byte order of their
// names; for DatedRunsOrExport, just `dir` when it is itself an export's
// folder. Throws std::runtime_error naming the folder, in Japanese with the
// system's reason after it, when it cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> terminal_folders(const std::filesystem::path& dir,
                                                                  TerminalFolders kinds);

}  // namespace brinmoor::history
