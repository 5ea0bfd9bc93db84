#pragma once
// How a dated run's folder records that the run completed: a file written
// last, once out.csv, every picture and the change report are in place. A run
// that failed, was cancelled or was killed has none, so it counts as
// incomplete. The file also holds the run's persons, which the next run's
// change report compares with, and what the next run needs to tell its
// unchanged pictures without reading them back: each file's stamp and digest.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/picture_link.h"

namespace brinmoor::history {

// The marker's name in a run's folder.
inline constexpr const char* run_marker_name = "run-complete.json";

// A person of the list as the change report names it: its personId with its
// userId. The name is what the pages show, not part of who the person is.
struct RunPerson {
    std::string person_id;
    std::string user_id;
    // The detail reply's name; none in a record made before names were kept.
    std::optional<std::string> name = std::nullopt;
    friend bool operator==(const RunPerson& a, const RunPerson& b) {
        return a.person_id == b.person_id && a.user_id == b.user_id;
    }
    friend auto operator<=>(const RunPerson& a, const RunPerson& b) {
        if (auto order = a.person_id <=> b.person_id; order != 0) return order;
        return a.user_id <=> b.user_id;
    }
};

struct RunRecord {
    // The terminal's address as given to the run; empty in an older record.
    std::string address;
    std::vector<RunPerson> persons;                     // in list order
    std::map<std::string, RecordedPicture> pictures;  // by file name (UTF-8)
    // The run's place in the terminal's chain of complete runs, which picks
    // the share of pictures the next run reads back; 0 in an older record.
    std::uint64_t round = 0;
};

// Marks the run folder complete with its record, written whole so that a run
// killed meanwhile leaves no marker; returns once the marker and its name are
// on the disk. Throws std::runtime_error naming the file; a marker that could
// not be written whole is not there then.
void mark_complete(const std::filesystem::path& run, const RunRecord& record);

// The record of a run marked complete; none when the folder holds no marker
// that reads back (never written, changed by hand, or not a plain file), and
// such a run counts as incomplete.
std::optional<RunRecord> completed_run(const std::filesystem::path& run);

// The record a marker's text holds; none where completed_run gives none.
std::optional<RunRecord> run_record_of(std::string_view text);

}  // namespace brinmoor::history
