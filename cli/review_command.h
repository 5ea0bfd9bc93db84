#pragma once
// brinmoor-export --review: the terminals' backups compared with a roster,
// sending nothing to any terminal and changing no backup.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/address_list.h"
#include "cli/options.h"
#include "core/export/cancellation.h"
#include "review/review.h"

namespace brinmoor::cli {

// Reviews the backups under options.dir against options.review and writes
// the findings into options.output, or a new folder review-<local time> in
// the current folder (as review::write_review makes it). The table and the folder go to out, each backup that
// is missing, damaged or stale and each import file's problem rows to err.
// Returns 0 when every terminal matches the roster, 1 when anything is
// listed, 130 when `cancel` ended it. Throws UsageError for a backup folder
// that does not exist, cannot be read or holds no terminal, RosterRefused for a roster that
// cannot be read or compared, or a folder that cannot be written; nothing is written then.
int review_backups(const Options& options, std::ostream& out, std::ostream& err, bool live,
                   std::size_t columns, std::time_t now, const CancelToken& cancel);

}  // namespace brinmoor::cli
