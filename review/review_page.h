#pragma once
// review.html: the review as a page for people, in the style and with the
// safety of the backup's change pages (no script, nothing fetched, every
// outside text escaped): per terminal its counts and the age of its backup,
// the registrations on no roster row with their faces from the backup, the
// roster's missing persons with their faces from the roster, then the other
// findings. Each section shows the limits of history/page_limits.h.

#include <filesystem>
#include <ostream>

#include "review/findings.h"
#include "roster/roster_table.h"

namespace brinmoor::review {

inline constexpr const char* review_page_name = "review.html";

// Writes the page to `out` as it goes: only one face is held at a time.
// `picture_column` as the converter takes it, for the roster's faces.
void write_review_page(const Review& review, const roster::RosterTable& table,
                       const ReviewOptions& options, std::ostream& out);

}  // namespace brinmoor::review
