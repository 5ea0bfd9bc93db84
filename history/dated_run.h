#pragma once
// A terminal's --dated run beyond the export itself: pictures unchanged since
// the newest earlier complete run linked to it, then, once the export
// completed, the change report, the manifest, the flush of the whole run to
// the disk, the mark of completion and the removal of the runs beyond --keep.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture_link.h"
#include "registration_export.h"
#include "registry_api.h"
#include "run_history.h"

namespace brinmoor::history {

// What a dated run takes from the terminal's history, found before anything
// is sent.
struct DatedPlan {
    std::optional<EarlierComplete> earlier;
    std::optional<unsigned> keep;
    // The change report's page beside the CSV; off only where dated_bench
    // times runs without it.
    bool change_page = true;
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
    // The export's writer of pictures: each one whose bytes equal those of
    // its file of the same name in the earlier run's faces folder is made a
    // hard link to that file (link_if_unchanged), any other is written as a
    // new file; each is recorded with its SHA-256 for the manifest and the
    // mark.
    const PictureWriter& picture_writer() const { return picture_writer_; }

    // Once the export has completed: writes the change report and its page
    // (not on a first run) and the manifest, flushes the run to the disk, marks it complete
    // with the mark's name on the disk too, then removes the runs beyond keep.
    // A failure at any step leaves the run unmarked and removes nothing.
    // Throws std::runtime_error naming the file or folder that failed.
    ChangeCounts complete();

private:
    void keep_picture(const std::filesystem::path& picture, std::string_view bytes);

    std::filesystem::path run_;
    DatedPlan plan_;
    RegistryCalls calls_;
    // Filled on the thread that runs the export.
    std::string address_;
    std::vector<RunPerson> persons_;
    std::map<std::string, std::string> names_;  // by personId
    std::filesystem::path earlier_faces_;       // empty for a terminal's first run
    PictureWriter picture_writer_;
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
