#pragma once
// A run's record of completion read for its persons only, fast: the texts are
// views of the file's bytes, not a tree of values, since a review reads the
// record of every terminal of a fleet. It refuses exactly the records that
// completed_run (run_marker.h) refuses, so that a run counts as complete or
// not alike for every reader of the backup.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::history {

// A person of the record, as views into the buffer given to
// completed_run_persons or into RunPersons::texts.
struct PersonView {
    std::string_view person_id;
    std::string_view user_id;
    std::optional<std::string_view> name;  // none in a record made before names were kept
};

struct RunPersons {
    std::string address;              // as the run was given; empty in an older record
    std::vector<PersonView> persons;  // in list order
    // The file names of the record's pictures (UTF-8), in byte order; only
    // when some person has no name, which is then read from them.
    std::vector<std::string_view> pictures;
    // Texts that are not in the buffer as they stand: decoded escapes. A
    // deque, so that a text added never moves one viewed.
    std::deque<std::string> texts;
};

// The persons of a record's text, which the views see; none as below.
[[nodiscard]] std::optional<RunPersons> run_persons_of(std::string_view record);

// The persons of the run marked complete, the record read into `buffer`
// (kept by the caller from one run to the next so that its memory is taken
// once); the views last until `buffer` is used again. None when completed_run
// would give none, for whatever the file holds: no plain marker file, a
// record cut short or otherwise not one JSON object as the JSON reader takes
// it, persons without personId or userId texts, pictures without file, size,
// modified and digest.
[[nodiscard]] std::optional<RunPersons> completed_run_persons(const std::filesystem::path& run,
                                                              std::string& buffer);

}  // namespace brinmoor::history
