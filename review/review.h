#pragma once
// The access review: what the terminals' backups hold against what the roster
// says they should hold. Nothing is sent to a terminal and no backup is
// changed; the findings go to review.csv, review.html and, for each terminal
// that lacks persons of the roster, an import file of exactly those persons.
//
// For a window and a console alike: the work runs on the caller's thread,
// reports its progress through a callback and stops at a cancel.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/export/cancellation.h"
#include "review/findings.h"
#include "review/review_folder.h"
#include "roster/roster.h"

namespace brinmoor::review {

// Compares the roster with each terminal's backup, one terminal at a time:
// only one terminal's registrations are held at once. Throws Cancelled when
// `progress` returns false or `cancel` is set, roster::RosterError for a
// roster without a userId column or a terminal column the header lacks. A
// terminal's backup that cannot be read is a finding of that terminal, never
// an exception.
[[nodiscard]] Review compare_backups(const roster::Roster& roster, const ReviewOptions& options,
                                     const Progress& progress = {},
                                     const CancelToken& cancel = never_cancelled());

// "import-<terminal folder's name>.csv".
[[nodiscard]] std::string import_file_name(const TerminalSpec& terminal);

// Makes the results' folder as ReviewOutput says, then writes review.csv,
// review.html and the import files into it, each through a temporary file
// renamed once whole: a cancel or a failure leaves each file either whole or
// not there, and removes the folder whole when this review made it. An
// import file is exactly what the roster converter writes for the
// terminal's 未登録 rows, in roster order. The folder's name is made of
// options.now.
// Throws Cancelled, std::runtime_error naming the folder or the file that
// could not be made or written, roster::RosterError as the converter does.
WrittenReview write_review(const Review& review, const roster::Roster& roster,
                           const ReviewOutput& output, const ReviewOptions& options,
                           const Progress& progress = {},
                           const CancelToken& cancel = never_cancelled());

// Per roster row (as RosterTable::rows), the labels of the terminals it is
// missing from, for the converter's table.
[[nodiscard]] std::vector<std::vector<std::string>> missing_by_row(const Review& review,
                                                                   std::size_t rows);

// The registrations on no roster row, every terminal's, for the converter's
// problem list.
[[nodiscard]] std::vector<std::pair<std::string, Finding>> not_on_roster(const Review& review);

}  // namespace brinmoor::review
