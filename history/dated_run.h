#pragma once
// A terminal's --dated run beyond the export itself: pictures unchanged since
// the newest earlier complete run linked to it, then, once the export
// completed, the change report, the mark of completion and the removal of the
// runs beyond --keep.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registration_export.h"
#include "registry_api.h"
#include "run_history.h"

namespace brinmoor::history {

// What a dated run takes from the terminal's history, found before anything
// is sent.
struct DatedPlan {
    std::optional<EarlierComplete> earlier;
    std::optional<unsigned> keep;
};

// What the summary shows of a completed dated run.
struct ChangeCounts {
    bool first = false;  // no earlier complete run to compare with
    std::size_t persons_added = 0;
    std::size_t persons_removed = 0;
    std::size_t pictures = 0;  // added, removed or replaced
};

// One terminal's dated export into `run`, a new folder in the terminal's folder.
class DatedExport {
public:
    DatedExport(std::filesystem::path run, DatedPlan plan, const RegistryCalls& calls);
    DatedExport(const DatedExport&) = delete;
    DatedExport& operator=(const DatedExport&) = delete;

    // The calls to export with: the given ones, the list's persons kept on the way.
    const RegistryCalls& calls() const { return calls_; }
    // What the export links to and records of its pictures.
    const DatedPictures* pictures() const { return &pictures_; }

    // Once the export has completed: writes the change report and its page
    // (not on a first run), marks the run complete, then removes the runs beyond keep. Throws
    // std::runtime_error naming the file or folder that failed.
    ChangeCounts complete();

private:
    std::filesystem::path run_;
    DatedPlan plan_;
    RegistryCalls calls_;
    // Filled on the thread that runs the export.
    std::string address_;
    std::vector<RunPerson> persons_;
    std::map<std::string, std::string> names_;  // by personId
    DatedPictures pictures_;
    // Filled on the thread that writes the pictures.
    std::mutex written_mutex_;
    std::map<std::string, EarlierPicture> compared_;
    std::map<std::string, RecordedPicture> recorded_;
};

// Plans each terminal's dated run into `runs[i]`, whose terminal folder is its
// parent: the newest complete run there other than it, and keep.
std::vector<DatedPlan> plan_dated_runs(const std::vector<std::filesystem::path>& runs,
                                       std::optional<unsigned> keep);

}  // namespace brinmoor::history
