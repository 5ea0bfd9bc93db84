#pragma once
// brinmoor-export --repair: the damaged files of the dated runs healed from
// sound copies in the same terminal's other runs, sending nothing to any
// terminal.

#include <ostream>

#include "cli/options.h"

namespace brinmoor::cli {

// Repairs the terminals of options.dir: those of the given addresses (their
// folders' names), or else every terminal folder there; the report goes to
// out. Returns 0 when every run is sound afterwards, otherwise 1 (a file left
// damaged, a run whose manifest does not read, a terminal left alone for a
// run in progress or a folder that cannot be listed). Throws UsageError for a
// --from file that cannot be read, std::runtime_error for a backup folder
// that cannot be read.
int repair_backups(const Options& options, std::ostream& out);

}  // namespace brinmoor::cli
