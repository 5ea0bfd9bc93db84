// The roster reader fed any bytes either refuses them with a RosterError or
// reads a table that, written back by out.csv's cell rules, reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/table/csv_cell.h"
#include "roster/roster_table.h"

namespace {

std::string written_back(const brinmoor::roster::RosterTable& table) {
    std::string csv;
    const auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) csv += ',';
            brinmoor::append_cell(csv, cells[c]);
        }
        csv += "\r\n";
    };
    line(table.header);
    for (const auto& row : table.rows) line(row.cells);
    return csv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinmoor::roster;
    RosterTable table;
    try {
        table = parse_roster(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const RosterError&) {
        return 0;
    }
    // A first name that begins with U+FEFF is written as the bytes of a BOM,
    // which any reader takes for one.
    if (table.header.front().starts_with("\xEF\xBB\xBF")) return 0;
    const RosterTable again = parse_roster(written_back(table));
    if (again.header != table.header || again.rows.size() != table.rows.size()) std::abort();
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (again.rows[r].cells != table.rows[r].cells) std::abort();
    return 0;
}
