#pragma once
// Where a roster row's face picture is: the file its picture column names
// (relative to the roster's folder unless absolute), else
// faces/<userId>_<name>.jpg beside the roster, as an export writes it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "roster/roster_problem.h"
#include "roster/roster_table.h"

namespace brinmoor::roster {

// The column that names the pictures: `requested` when given (RosterError when
// the header has no such column), else the first of "picture" and "写真" that
// the header has, else none.
[[nodiscard]] std::optional<std::size_t> picture_column(const RosterTable& table,
                                                         const std::optional<std::string>& requested);

// Whether a file name given in a roster is one that must never be opened: a
// UNC network path (\\server\share or //server/share), a \\?\ or \\.\ path,
// or a Windows device name (CON, NUL, COM1, LPT1 ... with or without an
// extension), on every platform alike.
[[nodiscard]] bool is_forbidden_path(std::string_view name);

// The row's picture file, or the problem that keeps it from having one
// (NoPictureName, NetworkPath). Nothing is opened.
[[nodiscard]] std::variant<std::filesystem::path, Problem> picture_path(
    const RosterTable& table, const RosterRow& row, std::optional<std::size_t> column,
    const std::filesystem::path& roster_folder);

}  // namespace brinmoor::roster
