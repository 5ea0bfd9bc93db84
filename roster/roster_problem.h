#pragma once
// What can be wrong with one row of a roster, in the user's words.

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
    std::string detail;  // UTF-8: the system's or the decoder's words, may be empty
};

// The Japanese text of a problem kind, as the window and the console show it.
[[nodiscard]] std::string problem_text(ProblemKind kind);

// The problem kind of a picture fault.
[[nodiscard]] ProblemKind problem_of(picture::Fault fault);

}  // namespace brinmoor::roster
