#pragma once
// The dated runs in a terminal's folder: which ones --dated made, in the
// order of their start, and the removal of those beyond --keep.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/run_marker.h"

namespace brinmoor::history {

// Whether a folder name is one --dated gives: YYYY-MM-DD_HHMMSS, perhaps with
// "_N" (N from 2, no leading zero) for a run started in the same second.
bool is_dated_run_name(std::string_view name);

// The N of a dated name's "_N"; 1 for a name without one.
unsigned long dated_run_number(std::string_view name);

// The local start time a dated name gives (its "_N" aside), tm_isdst -1 as
// mktime takes it; none for another name or a date that does not exist.
std::optional<std::tm> run_start(std::string_view name);

// That start as "2026-12-16 03:00:00"; none for another name.
std::optional<std::string> run_start_label(std::string_view name);

// Hours from that start to `now`, negative for a start after it; none for
// another name or a time the system cannot place.
std::optional<double> run_age_hours(std::string_view name, std::time_t now);

// Whether the run named a started before the one named b (both dated names).
bool started_before(std::string_view a, std::string_view b);

// The run folders in a terminal's folder, oldest first: only folders
// themselves (never a link to one) with a dated name; nothing in them is read.
std::vector<std::filesystem::path> dated_run_folders(const std::filesystem::path& terminal_folder);

struct DatedRun {
    std::filesystem::path folder;
    bool complete = false;
    // Not complete, and its lock held by another process: running now.
    bool in_progress = false;
};

// The runs in a terminal's folder, oldest first: only folders themselves
// (never a link to one) with a dated name. Nothing else there is looked into;
// the lock of each incomplete run is probed (run_lock.h).
std::vector<DatedRun> dated_runs(const std::filesystem::path& terminal_folder);

struct EarlierComplete {
    std::filesystem::path folder;
    RunRecord record;
};

// The newest complete run in the terminal's folder other than `current`.
std::optional<EarlierComplete> newest_complete_run(const std::filesystem::path& terminal_folder,
                                                   const std::filesystem::path& current);

// After `current` completed: removes the complete runs beyond the `keep` newest
// (current always among those kept) and the incomplete runs older than the
// oldest kept one, never one in progress. Removes only what a run writes (files, and the files of the
// folders in it; a link is removed, never followed); a run holding more stays
// as far as it does. Returns the folders removed; throws std::runtime_error
// naming the first folder that could not be removed.
std::vector<std::filesystem::path> prune_runs(const std::filesystem::path& terminal_folder,
                                              unsigned keep,
                                              const std::filesystem::path& current);

}  // namespace brinmoor::history
