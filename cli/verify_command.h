#pragma once
// brinmoor-export --verify: the dated runs of the backup checked against their
// manifests, and each terminal's newest complete run, sending nothing to any
// terminal and changing nothing.

#include <cstddef>
#include <ctime>
#include <ostream>

#include "cli/options.h"

namespace brinmoor::cli {

// Verifies the terminals of options.dir: those of the given addresses (their
// folders' names; nothing else of an address is judged), or else every
// terminal folder there. Progress goes to err (live: a console of `columns`),
// the report to out, and with --max-age each terminal whose newest complete
// run started more than that before `now`, or that has none, is named on err.
// Returns 0 when nothing is damaged or stale (a terminal folder that cannot
// be listed counts as damaged), otherwise 1. Throws UsageError
// for a --from file that cannot be read, std::runtime_error for a backup
// folder that cannot be read.
int verify_backups(const Options& options, std::ostream& out, std::ostream& err, bool live,
                   std::size_t columns, std::time_t now);

}  // namespace brinmoor::cli
