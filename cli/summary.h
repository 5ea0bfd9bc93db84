#pragma once
// What the console shows of a run's results, and the exit status they give;
// the words themselves are the run's own (fleet/fleet_report.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/display_width.h"
#include "fleet/terminal_report.h"

namespace brinmoor::cli {

using fleet::TerminalReport;

// One terminal's end on one line: address, outcome, persons, pictures and
// seconds, and for a failure its technical line; for a terminal not started,
// "ADDRESS: 始めませんでした。この端末の別のバックアップが START から実行中です".
std::string finished_line(const TerminalReport& report);

// For a dated run that found damaged earlier copies of pictures, a line per
// picture written anew, each ending in "\n"; empty otherwise.
std::string healed_lines(const TerminalReport& report);

// The table printed at the end: a header, a row per terminal in the run's order
// (address, persons, pictures written, outcome, seconds, and for a dated run
// the changes) aligned by display width, the Japanese reason of each failure
// and of each terminal not started indented below its row, and a count of
// the completed terminals. Every line ends in "\n".
std::string summary_table(const std::vector<TerminalReport>& reports, bool dated = false);

// The text cut to at most `width` columns, a cut marked by "~".
std::string fitted(const std::string& text, std::size_t width);

// A live line's bar for done of total (full for a total of 0) in `spare` free
// columns besides its brackets and blank: " [###-----]", at most 20 wide
// inside, or empty where fewer than 5 are free.
std::string progress_bar(std::uint64_t done, std::uint64_t total, std::size_t spare);

// 0 when every terminal completed, 130 after an interrupt, otherwise 1.
int exit_status(const std::vector<TerminalReport>& reports, bool interrupted);

}  // namespace brinmoor::cli
