#pragma once
// What can be wrong with one row of a roster, as facts: the words for them
// are the report's (roster/roster_report.h).

#include <cstddef>
#include <string>

#include "picture/picture_error.h"

namespace brinmoor::roster {

enum class ProblemKind {
    CellCount,        // a cell count that differs from the header's
    RepeatedUserId,   // the userId of an earlier row
    NoPictureName,    // no picture column value and no userId/name to name faces/<userId>_<name>.jpg
    NetworkPath,      // a network path, \\?\ or \\.\ path or device name: never opened
    Missing,          // no such file
    Unreadable,       // the file exists but cannot be read
    NotAPicture,
    CutShort,
    TooLarge,         // over 50 MB, or over the decoder's pixel limits
    Undecodable,
};

struct Problem {
    ProblemKind kind;
    // The technical detail (the decoder's or the system's words, UTF-8), for
    // the log and the row's detail; never part of the user's words. May be empty.
    std::string detail{};
    // CellCount: the row's cells and the header's; RepeatedUserId: the row
    // that has the userId first.
    std::size_t row_cells = 0;
    std::size_t header_cells = 0;
    std::size_t first_row = 0;
};

// The problem kind of a picture fault.
[[nodiscard]] ProblemKind problem_of(picture::Fault fault);

}  // namespace brinmoor::roster
