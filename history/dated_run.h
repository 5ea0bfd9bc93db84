#pragma once
// A terminal's --dated run beyond the export itself: pictures unchanged since
// the newest earlier complete run linked to it, then, once the export
// completed, the change report, the manifest, the flush of the whole run to
// the disk, the mark of completion and the removal of the runs beyond --keep.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/registration_export.h"
#include "core/export/registry_api.h"
#include "history/picture_link.h"
#include "history/run_history.h"

namespace brinmoor::history {

// What a dated run takes from the terminal's history, found before anything
// is sent.
struct DatedPlan {
    std::optional<EarlierComplete> earlier;
    std::optional<unsigned> keep;
    // The change report's page beside the CSV; off only where dated_bench
    // times runs without it.
    bool change_page = true;
    // --fresh: every earlier picture about to be linked is read back, not
    // only this run's share.
    bool fresh = false;
    // This run's share read back; off only where dated_bench times runs
    // without it.
    bool read_back = true;
    // This run's place in the chain of complete runs: one after the earlier
    // complete run's, 0 for a first run.
    std::uint64_t round = 0;
};

// Runs whose shares of read-back pictures together cover every picture.
inline constexpr unsigned read_back_cycle = 7;

// Whether the run of `round` reads back the earlier picture of this file name
// (UTF-8) before linking to it: when the name's 64-bit FNV-1a hash and the
// round fall alike modulo read_back_cycle. By its name, not its digest, so
// that pictures of equal bytes still spread over the rounds. A run that fails
// takes no round of its own, so any read_back_cycle consecutive complete runs
// read every picture they link once.
bool read_back_due(std::string_view picture, std::uint64_t round);

// What the summary shows of a completed dated run.
struct ChangeCounts {
    bool first = false;  // no earlier complete run to compare with
    std::size_t persons_added = 0;
    std::size_t persons_removed = 0;
    std::size_t pictures = 0;  // added, removed or replaced
    // Pictures whose earlier copy was found damaged and which were written
    // anew from the terminal's bytes (file names, UTF-8).
    std::vector<std::string> healed = {};
    // The earlier run these pictures were damaged in (its folder name).
    std::string earlier_run = {};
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
    // mark. An earlier file whose recorded stamp stands is read back all the
    // same when it falls in this run's share (read_back_due) or with fresh;
    // one found damaged is never linked.
    const PictureWriter& picture_writer() const { return picture_writer_; }

    // Once the export has completed: writes the change report and its page
    // (not on a first run) and the manifest, flushes the run to the disk, marks it complete
    // with the mark's name on the disk too, then removes the runs beyond keep.
    // A failure at any step leaves the run unmarked and removes nothing.
    // Throws std::runtime_error naming the file or folder that failed.
    ChangeCounts complete();

private:
    // Whether the earlier file of this picture is read back before it is linked.
    bool reads_back(const std::string& picture) const;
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
// parent: the newest complete run there other than it, its round, keep and fresh.
std::vector<DatedPlan> plan_dated_runs(const std::vector<std::filesystem::path>& runs,
                                       std::optional<unsigned> keep, bool fresh = false);

}  // namespace brinmoor::history
