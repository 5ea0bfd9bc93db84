#pragma once
// Where a roster row's face picture is: the file its picture column names
// (relative to the roster's folder unless absolute), else
// faces/<userId>_<name>.jpg beside the roster, as an export writes it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "roster/roster.h"
#include "roster/roster_problem.h"

namespace brinmoor::roster {

// Whether a file name given in a roster is one that must never be opened: a
// UNC network path (\\server\share or //server/share), a \\?\ or \\.\ path,
// or a Windows device name (CON, NUL, COM1, LPT1 ... with or without an
// extension), on every platform alike.
[[nodiscard]] bool is_forbidden_path(std::string_view name);

struct PicturePlace {
    // The file to read; for a forbidden name the name as given, which is
    // never looked for; empty when no picture could be named.
    std::filesystem::path file;
    std::optional<ProblemKind> problem;  // NoPictureName or NetworkPath
};

// The row's picture by the roster's columns. Nothing is opened.
[[nodiscard]] PicturePlace picture_place(const RosterRow& row, const RosterColumns& columns,
                                         const std::filesystem::path& roster_folder);

}  // namespace brinmoor::roster
