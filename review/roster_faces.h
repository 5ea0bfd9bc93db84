#pragma once
// The roster's faces of the 未登録 rows as review.html shows them: each the
// thumbnail of the picture that the conversion writing the import file made,
// so upright as the file holds it, or why there is none. Only the rows the
// page shows with a face are kept, each once however many terminals lack it.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "picture/thumbnail.h"
#include "review/findings.h"
#include "roster/roster_convert.h"
#include "roster/roster_table.h"

namespace brinmoor::review {

class RosterFaces {
public:
    // The ConvertOptions::row_written of the conversion of `terminal`'s 未登録
    // rows of `table`: it keeps the faces of those the page shows with one.
    // It refers to this object, which must outlive the conversion.
    [[nodiscard]] std::function<void(const roster::RowResult&, std::string_view)> taking(
        const TerminalReview& terminal, const roster::RosterTable& table);

    // The face of roster row `roster_index` as history::page_face makes it;
    // 写真がありません for a row not kept.
    [[nodiscard]] std::string face(std::size_t roster_index) const;

private:
    // A thumbnail that could not be made counts as ProblemKind::Undecodable.
    std::map<std::size_t, std::variant<picture::Thumbnail, roster::ProblemKind>> faces_;
};

}  // namespace brinmoor::review
