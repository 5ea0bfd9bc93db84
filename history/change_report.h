#pragma once
// What changed in a terminal's registry since its newest earlier complete run,
// in the terminal's own terms: persons added or removed, pictures added,
// removed or replaced. Written as a CSV file into the run's folder.

#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "history/picture_link.h"
#include "history/run_marker.h"

namespace brinmoor::history {

struct RunChanges {
    std::vector<RunPerson> persons_added;    // in this run's list order
    std::vector<RunPerson> persons_removed;  // in the earlier run's list order
    // File names in faces/ (UTF-8), each list in byte order.
    std::vector<std::string> pictures_added;
    std::vector<std::string> pictures_removed;
    std::vector<std::string> pictures_replaced;
    // The terminal's picture unchanged, the earlier run's copy damaged: written anew.
    std::vector<std::string> pictures_healed;

    std::size_t pictures_changed() const {
        return pictures_added.size() + pictures_removed.size() + pictures_replaced.size();
    }
};

// The changes from the earlier run to this one. A person is its personId with
// its userId: one whose userId changed is removed and added. `pictures` holds
// this run's pictures by file name with how each compared with the earlier
// file of that name; `earlier_pictures` the file names in the earlier faces/.
// A picture is added when the earlier faces/ lacks its name, replaced when it
// has it and its bytes were not found the same; healed when the earlier copy
// was found damaged (its bytes not those recorded, which the terminal's are).
RunChanges compare_runs(const std::vector<RunPerson>& earlier, const std::vector<RunPerson>& now,
                        const std::map<std::string, EarlierPicture>& pictures,
                        const std::set<std::string>& earlier_pictures);

// The file names in a faces folder (UTF-8), plain files only.
std::set<std::string> picture_names(const std::filesystem::path& faces);

// "changes-since-<earlier run's folder name>.csv".
std::string change_report_name(const std::string& earlier_run);

// The report as CSV: a UTF-8 byte order mark and CR LF, so that Excel reads it
// right; a header, then one line per change: what changed (人物追加, 人物削除,
// 写真追加, 写真削除, 写真差し替え, 損傷していた前回の写真を新しく保存), personId, userId, picture file name.
// Each field is quoted as out.csv quotes it (csv_cell).
void write_change_report(const RunChanges& changes, std::ostream& out);

}  // namespace brinmoor::history
