#pragma once
// One terminal's registrations against the roster rows that belong on it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/terminal_backup.h"
#include "review/findings.h"
#include "roster/roster.h"

namespace brinmoor::review {

// A roster row as the comparison takes it.
struct RosterEntry {
    std::size_t index = 0;  // in RosterTable::rows
    std::string user_id;
    std::string name;
    std::string folded;  // folded_name(name)
    // The terminal cell's words, blanks around them dropped; empty: every terminal.
    std::vector<std::string> terminals;
};

struct RosterView {
    std::vector<RosterEntry> entries;      // in roster order
    std::vector<std::size_t> skipped_rows; // row numbers left out
};

// The rows that can be compared: those with a userId, the header's cell
// count and a userId no earlier row had. Throws roster::RosterError naming
// the roster's file when its header has no userId column, and when
// `terminal_column` names a column the header lacks.
[[nodiscard]] RosterView roster_view(const roster::Roster& roster,
                                     const std::optional<std::string>& terminal_column);

// Whether the row belongs on the terminal: its cell names none (every
// terminal), or names one of the terminal's keys.
[[nodiscard]] bool belongs_on(const RosterEntry& entry, const TerminalSpec& terminal);

// The terminal's findings, the backup's own first (none, damaged, stale),
// then in roster order, then in the terminal's list order.
[[nodiscard]] TerminalReview compare_terminal(const RosterView& roster,
                                              const TerminalSpec& terminal,
                                              const history::TerminalBackup& backup,
                                              std::optional<double> max_age_hours);

}  // namespace brinmoor::review
