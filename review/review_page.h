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
#include "review/roster_faces.h"

namespace brinmoor::review {

// Writes the page to `out` as it goes: only one of the backup's faces is held
// at a time; the roster's faces of the 未登録 rows are `roster_faces`.
void write_review_page(const Review& review, const RosterFaces& roster_faces,
                       const ReviewOptions& options, std::ostream& out);

}  // namespace brinmoor::review
