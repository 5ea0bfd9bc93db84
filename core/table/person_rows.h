#pragma once
// out.csv read back: the columns by which a registration is known, for
// whoever compares an export's table with something else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor {

struct PersonRow {
    std::string person_id;
    std::string user_id;
    std::optional<std::string> name;  // none when the table has no name column
};

// The personId, userId and name cells of each row of out.csv's bytes (as
// person_table writes them), in order; a row shorter than the header has
// empty cells, an empty line is no row. Throws std::runtime_error when the
// header lacks personId or userId, CsvError for a quote never closed.
[[nodiscard]] std::vector<PersonRow> read_person_rows(std::string_view bytes);

}  // namespace brinmoor
