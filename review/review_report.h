#pragma once
// Every word the review says, for the console, the window, the CSV and the
// page alike: the fronts place these texts and write none of their own.

#include <string>

#include "review/findings.h"

namespace brinmoor::review {

// The Japanese word of a kind, as review.csv's 区分 column gives it.
[[nodiscard]] std::string kind_text(FindingKind kind);

}  // namespace brinmoor::review
