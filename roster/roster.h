#pragma once
// A roster as the converter works on it: its file and its table as read, and
// the columns a conversion relies on, each looked up once before the rows.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "roster/roster_table.h"

namespace brinmoor::roster {

// The output's last column: each row's picture as Base64 JPEG text.
inline constexpr const char* base64_column = "picture_base64";

struct Roster {
    std::filesystem::path file;  // as given; the pictures' names are relative to its folder
    RosterTable table;
    [[nodiscard]] std::filesystem::path folder() const { return file.parent_path(); }
};

// The roster in `file`. Throws RosterError as read_roster does.
[[nodiscard]] Roster load_roster(const std::filesystem::path& file);

// The column that names the pictures: `requested` when given (RosterError when
// the header has no such column), else the first of "picture" and "写真" that
// the header has, else none.
[[nodiscard]] std::optional<std::size_t> picture_column(const RosterTable& table,
                                                         const std::optional<std::string>& requested);

// The header's columns that a row's picture and its report are found by.
struct RosterColumns {
    std::optional<std::size_t> picture;
    std::optional<std::size_t> user_id;  // "userId"
    std::optional<std::size_t> name;     // "name"
};

// The table's columns, the picture's as picture_column gives it. Throws
// RosterError for a requested picture column the header lacks and for a
// header that already has the picture_base64 column (a converted file).
[[nodiscard]] RosterColumns roster_columns(const RosterTable& table,
                                           const std::optional<std::string>& picture);

// The row's cell in `column`, empty when there is no such column or the row
// is too short for it.
[[nodiscard]] std::string_view cell(const RosterRow& row, std::optional<std::size_t> column);

}  // namespace brinmoor::roster
