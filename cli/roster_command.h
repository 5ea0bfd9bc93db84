#pragma once
// brinmoor-export --roster: a roster and its face pictures made into one
// import file, sending nothing to any terminal.

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "cli/options.h"
#include "core/export/cancellation.h"
#include "roster/roster_convert.h"

namespace brinmoor::cli {

// A roster that cannot be read, or an output that cannot be written: nothing
// was written, exit status 2.
class RosterRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts options.roster into options.output. Progress goes to err (live: a
// console of `columns`), then each problem on a line of its own (its
// technical detail, if any, indented on the next), and the summary to out.
// Returns 0 when every row got its picture, 1 when some row is a problem (the
// output is written all the same), 130 when `cancel` ended it (the output
// left as it was). Throws RosterRefused.
int convert_roster_file(const Options& options, std::ostream& out, std::ostream& err, bool live,
                        std::size_t columns, const CancelToken& cancel);

}  // namespace brinmoor::cli
