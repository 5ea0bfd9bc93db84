/*
 * Loads a roster and finds its columns by header name, as optional indexes that cell accepts
 * directly, so an absent column simply reads as empty.
 */
#include "roster/roster.h"

namespace brinmoor::roster {

namespace {

std::optional<std::size_t> column_of(const RosterTable& table, std::string_view name) {
    const std::ptrdiff_t c = column_index(table, name);
    return c < 0 ? std::nullopt : std::optional(static_cast<std::size_t>(c));
}

}  // namespace

Roster load_roster(const std::filesystem::path& file) { return {file, read_roster(file)}; }

std::optional<std::size_t> picture_column(const RosterTable& table,
                                          const std::optional<std::string>& requested) {
    // A requested name never falls back to the usual ones: its absence is an error.
    if (requested) {
        const auto c = column_of(table, *requested);
        if (!c) throw RosterError("見出しに列 \"" + *requested + "\" がありません");
        return c;
    }
    for (const char* name : {"picture", "写真"})
        if (const auto c = column_of(table, name)) return c;
    return std::nullopt;
}

RosterColumns roster_columns(const RosterTable& table, const std::optional<std::string>& picture) {
    // The conversion appends this column itself, so a header holding it would end up with two.
    if (column_of(table, base64_column))
        throw RosterError(std::string("見出しに ") + base64_column +
                          " の列がすでにあります（変換した後のファイルは変換できません）");
    return {picture_column(table, picture), column_of(table, "userId"), column_of(table, "name")};
}

// The view points into the row, which must outlive it. Column 3 of a row with 3 cells gives an
// empty view; plan_rows relies on this, reading userId before it compares cell counts.
std::string_view cell(const RosterRow& row, std::optional<std::size_t> column) {
    return column && *column < row.cells.size() ? std::string_view(row.cells[*column])
                                                : std::string_view();
}

}  // namespace brinmoor::roster
