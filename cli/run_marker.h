#pragma once
// How a dated run's folder records that the run completed: a file written
// last, once out.csv, every picture and the change report are in place. A run
// that failed, was cancelled or was killed has none, so it counts as
// incomplete. The file also holds the run's persons, which the next run's
// change report compares with.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brinmoor::cli {

// The marker's name in a run's folder.
inline constexpr const char* run_marker_name = "run-complete.json";

// A person of the list as the change report names it.
struct RunPerson {
    std::string person_id;
    std::string user_id;
    friend bool operator==(const RunPerson&, const RunPerson&) = default;
    friend auto operator<=>(const RunPerson&, const RunPerson&) = default;
};

// Marks the run folder complete, the persons of its list inside, replaced whole
// so that a run killed meanwhile leaves no marker. Throws std::runtime_error
// naming the file.
void mark_complete(const std::filesystem::path& run, const std::vector<RunPerson>& persons);

// The persons of a run marked complete; none when the folder holds no marker
// that reads back (never written, changed by hand, or not a plain file), and
// such a run counts as incomplete.
std::optional<std::vector<RunPerson>> completed_persons(const std::filesystem::path& run);

}  // namespace brinmoor::cli
