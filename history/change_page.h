#pragma once
// The change report as a page for people: each person added or removed with a
// thumbnail of the face and the name, each replaced picture's earlier face
// beside the new one. One self-contained HTML file beside the CSV (its
// thumbnails embedded), so that it opens from the disk or a mail and outlives
// the pruning of the earlier run.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "history/change_report.h"
#include "history/run_marker.h"

namespace brinmoor::history {

struct ChangePage {
    std::string address;      // the terminal's, as given to the run
    std::string run;          // this run's folder name
    std::string earlier_run;  // the earlier complete run's folder name
    const RunChanges* changes = nullptr;
    // This run's persons with their names: they tell whose a replaced picture is.
    const std::vector<RunPerson>* persons = nullptr;
    std::filesystem::path faces;          // this run's faces folder
    std::filesystem::path earlier_faces;  // the earlier run's
};

// "changes-since-<earlier run's folder name>.html", the CSV's base name.
std::string change_page_name(const std::string& earlier_run);

// Writes the page's HTML to out as it goes: a header with the address, both
// runs' start times and the counts, then 人物追加, 人物削除 and 写真差し替え,
// each sorted by userId; 変更なし when nothing changed. Each section shows the
// faces of its first rows up to page_pictures_per_section pictures (a
// replaced row has two), its next rows as text, and beyond
// page_rows_per_section rows only how many more there are and the change
// report's name, which lists every one. Every text from the terminal is
// escaped and isolated; a picture that does not decode shows 画像を表示できません.
void write_change_page(const ChangePage& page, std::ostream& out);

}  // namespace brinmoor::history
