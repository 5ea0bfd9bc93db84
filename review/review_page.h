#pragma once
// review.html: the review as a page for people, in the style and with the
// safety of the backup's change pages (no script, nothing fetched, every
// outside text escaped): per terminal its counts and the age of its backup,
// the registrations on no roster row with their faces from the backup, the
// roster's missing persons with their faces from the roster, then the other
// findings. Each section shows the limits of history/page_limits.h.

#include <filesystem>
#include <optional>
#include <ostream>

#include "review/findings.h"
#include "roster/roster.h"

namespace brinmoor::review {

// Writes the page to `out` as it goes: only one face is held at a time.
// The roster's faces are found in its folder by `columns`, as the converter
// resolved them; none when it could not.
void write_review_page(const Review& review, const roster::Roster& roster,
                       const std::optional<roster::RosterColumns>& columns,
                       const ReviewOptions& options, std::ostream& out);

}  // namespace brinmoor::review
