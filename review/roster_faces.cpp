#include "review/roster_faces.h"

#include <utility>

#include "history/page_face.h"
#include "history/page_limits.h"

namespace brinmoor::review {

namespace {

// The words the page showed when it read the roster's files itself: none
// for a file that cannot be named, found or read, 画像を表示できません for
// one that is there but no picture it can show.
history::Faceless faceless(roster::ProblemKind problem) {
    switch (problem) {
        case roster::ProblemKind::NotAPicture:
        case roster::ProblemKind::CutShort:
        case roster::ProblemKind::TooLarge:
        case roster::ProblemKind::Undecodable:
            return history::Faceless::Undecodable;
        default:
            return history::Faceless::NoPicture;
    }
}

}  // namespace

std::function<void(const roster::RowResult&, std::string_view)> RosterFaces::taking(
    const TerminalReview& terminal, const roster::RosterTable& table) {
    // By the row's number, the roster row of each the page shows with a face:
    // the first of the section's findings, counted as the page counts them.
    std::map<std::size_t, std::size_t> shown;
    std::size_t nth = 0;
    for (const Finding& f : terminal.findings) {
        if (f.kind != FindingKind::Missing) continue;
        if (f.roster_index && history::page_row_has_face(nth))
            shown.emplace(table.rows[*f.roster_index].number, *f.roster_index);
        ++nth;
    }
    return [this, shown = std::move(shown)](const roster::RowResult& row, std::string_view jpeg) {
        const auto index = shown.find(row.number);
        // A row missing from several terminals is converted for each alike.
        if (index == shown.end() || faces_.count(index->second) > 0) return;
        if (row.problem) {
            faces_.emplace(index->second, row.problem->kind);
        } else if (auto thumbnail = picture::make_thumbnail(jpeg)) {
            faces_.emplace(index->second, std::move(*thumbnail));
        } else {
            faces_.emplace(index->second, roster::ProblemKind::Undecodable);
        }
    };
}

std::string RosterFaces::face(std::size_t roster_index) const {
    const auto kept = faces_.find(roster_index);
    if (kept == faces_.end()) return history::page_face(history::Faceless::NoPicture);
    if (const auto* thumbnail = std::get_if<picture::Thumbnail>(&kept->second))
        return history::page_face(*thumbnail);
    return history::page_face(faceless(std::get<roster::ProblemKind>(kept->second)));
}

}  // namespace brinmoor::review
