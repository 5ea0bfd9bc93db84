#pragma once
// A roster as an office keeps it: comma-separated values (RFC 4180: quoted
// cells with commas, quotes and line breaks; CR LF or LF), the first row the
// header, in UTF-8 (with or without a BOM) or in what Excel on a Japanese
// Windows saves, CP932. Text that is valid UTF-8 is taken as UTF-8.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "roster/roster_error.h"

namespace brinmoor::roster {

struct RosterRow {
    // The row's number as a spreadsheet shows it: the header is row 1, so the
    // first person is row 2, whatever line breaks quoted cells hold.
    std::size_t number = 0;
    std::vector<std::string> cells;  // UTF-8, as read (a row may have more or fewer than the header)
};

struct RosterTable {
    std::vector<std::string> header;  // UTF-8, unique, in order
    std::vector<RosterRow> rows;
    Encoding encoding = Encoding::Utf8;
};

// The roster in bytes. Throws RosterError.
[[nodiscard]] RosterTable parse_roster(std::string_view bytes);

// The roster in a file. Throws RosterError naming the file, for what
// parse_roster refuses and for a file that cannot be read.
[[nodiscard]] RosterTable read_roster(const std::filesystem::path& file);

// The index of the header's column of that name, or -1.
[[nodiscard]] std::ptrdiff_t column_index(const RosterTable& table, std::string_view name);

}  // namespace brinmoor::roster
