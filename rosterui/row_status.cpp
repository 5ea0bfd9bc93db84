/*
 * Composes the Japanese texts for one roster row. problem_line joins the row's number and userId
 * with status_text and problem_file, and status_text in turn asks adjustment_text for the reasons
 * in its brackets.
 */
#include "rosterui/row_status.h"

#include <vector>

#include "core/files/utf8_path.h"
#include "roster/roster_problem.h"

namespace brinmoor::roster_window {

namespace fs = std::filesystem;

std::string adjustment_text(const picture::Adjustments& adjustments) {
    std::vector<const char*> reasons;
    if (adjustments.turned) reasons.push_back("向きを直します");
    if (adjustments.scaled) reasons.push_back("縮小します");
    if (adjustments.shrunk) reasons.push_back("容量を減らします");
    if (adjustments.from_png) reasons.push_back("PNGをJPEGにします");
    std::string text;
    for (const char* reason : reasons) {
        if (!text.empty()) text += "、";
        text += reason;
    }
    return text;
}

std::string status_text(const roster::RowResult& row) {
    switch (row.state) {
        case roster::RowState::Ready:
            return "写真あり";
        case roster::RowState::Adjusted: {
            const std::string reasons = adjustment_text(row.adjustments);
            return reasons.empty() ? "調整します" : "調整します（" + reasons + "）";
        }
        case roster::RowState::Failed:
            break;
    }
    // Failed rows arrive here through the break; one that carries no problem still gets a general
    // text.
    return row.problem ? roster::problem_text(row.problem->kind) : "問題があります";
}

std::string problem_file(const roster::RowResult& row, const fs::path& roster_file) {
    if (row.picture.empty()) return utf8_text(roster_file.filename());
    const fs::path folder = roster_file.parent_path();
    // Works on the path text alone, without touching the disk: folder "r" and picture
    // "r/a/../b.jpg" give "b.jpg".
    const fs::path inside = row.picture.lexically_normal().lexically_relative(folder.lexically_normal());
    // An empty result means no relative path exists, as between two drives, and a leading ".."
    // means outside the folder; both keep the path as the row has it.
    const bool below = !inside.empty() && *inside.begin() != "..";
    return utf8_text(below ? inside : row.picture);
}

std::string problem_line(const roster::RowResult& row, const fs::path& roster_file) {
    const std::string user = row.user_id.empty() ? "userId なし" : "userId " + row.user_id;
    return "行 " + std::to_string(row.number) + "　" + user + "　" + status_text(row) + "　" +
           problem_file(row, roster_file);
}

}  // namespace brinmoor::roster_window
