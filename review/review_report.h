#pragma once
// Every word the review says, for the console, the window, the CSV and the
// page alike: the fronts place these texts and write none of their own.

#include <string>

#include "review/findings.h"

namespace brinmoor::review {

// The Japanese word of a kind, as review.csv's 区分 column gives it.
[[nodiscard]] std::string kind_text(FindingKind kind);

// What the roster's userId of a 先頭の0 or userId の表記 finding is, after
// the terminal's: "（名簿では 0042）", "（名簿では 1.23457E+11：指数の形で桁が失われています）".
[[nodiscard]] std::string roster_user_id_note(const Finding& finding);

// A finding's userId cell in review.csv: the terminal's userId, and for
// userId の表記 the roster's after it, since both are the finding.
[[nodiscard]] std::string user_id_cell(const Finding& finding);

}  // namespace brinmoor::review
