#pragma once
// What the console shows of a run's results, and the exit status they give.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fleet_export.h"

namespace brinmoor::cli {

// 完了, ネットワークエラー（ステータス N）, 失敗 or 中止.
std::string outcome_text(const TerminalReport& report);

// One terminal's end on one line: address, outcome, persons, pictures and
// seconds, and for a failure its technical line.
std::string finished_line(const TerminalReport& report);

// The table printed at the end: a header, a row per terminal in the run's order
// (address, persons, pictures written, outcome, seconds, and for a dated run
// the changes) aligned by display width, each failure's technical line
// indented below its row, and a count of the completed terminals. Every line
// ends in "\n".
std::string summary_table(const std::vector<TerminalReport>& reports, bool dated = false);

// A dated run's changes as the summary shows them: "+3 −1 写真 2" (persons
// added, removed, pictures changed), "初回" when there was nothing to compare
// with, "-" when the run did not complete.
std::string changes_text(const TerminalReport& report);

// Columns that UTF-8 text takes on a console: wide (East Asian) characters two.
std::size_t display_width(std::string_view text);

// The text cut to at most `width` columns, a cut marked by "~".
std::string fitted(const std::string& text, std::size_t width);

// 0 when every terminal completed, 130 after an interrupt, otherwise 1.
int exit_status(const std::vector<TerminalReport>& reports, bool interrupted);

}  // namespace brinmoor::cli
