#pragma once
// The converter window's review of the terminals: the roster shown against
// the backups in a folder, its findings and import files written into a new
// folder, as brinmoor-export --review writes them.

#include <filesystem>
#include <memory>

#include "review/review.h"
#include "roster/roster.h"
#include "roster/roster_convert.h"
#include "rosterui/background_task.h"

namespace brinmoor::roster_window {

struct ReviewRequest {
    std::shared_ptr<const roster::Roster> roster;
    std::filesystem::path backups;  // a backup folder, or an export's folder
    std::filesystem::path output;   // made by the review; must not be there yet
    roster::ConvertOptions options;  // the import files' pictures, as the window's settings give them
};

struct ReviewResult {
    review::Review review;
    review::WrittenReview written;
};

// Reviews the terminals of request.backups (as its terminals.txt lists them,
// with their sites, or else every terminal found there), then writes the results
// into request.output, which it makes; reports terminals compared, then rows
// and pages written. A cancel or a failure removes the output folder with
// whatever it held, so nothing half-written is left. Throws Cancelled,
// std::runtime_error naming the folder or file, roster::RosterError.
[[nodiscard]] ReviewResult review_work(const ReviewRequest& request, BackgroundTask::Context& context);

using ReviewJob = Job<ReviewRequest, ReviewResult>;

}  // namespace brinmoor::roster_window
