/*
 * Looks up the wanted columns by header name, then reads the remaining records in one pass and
 * moves just those cells out, so column order and extra columns do not matter.
 */
#include "core/table/person_rows.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "core/table/csv_record.h"

namespace brinmoor {

std::vector<PersonRow> read_person_rows(std::string_view bytes) {
    CsvRecordReader reader(bytes);
    std::size_t number = 0;
    const std::vector<std::string> header = reader.next(number);
    // A repeated header name resolves to its first column; -1 means absent.
    const auto column = [&](std::string_view name) -> std::ptrdiff_t {
        const auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? -1 : at - header.begin();
    };
    const std::ptrdiff_t person = column("personId"), user = column("userId"),
                         name = column("name");
    if (person < 0 || user < 0)
        throw std::runtime_error("見出しに personId と userId の列がありません");
    std::vector<PersonRow> rows;
    while (!reader.done()) {
        std::vector<std::string> cells = reader.next(number);
        if (cells.size() == 1 && cells[0].empty()) continue;
        // Moves the cell out, so take each column once per record. c must not be negative, hence
        // the checks on person, user and name beforehand.
        const auto take = [&](std::ptrdiff_t c) {
            return static_cast<std::size_t>(c) < cells.size()
                       ? std::move(cells[static_cast<std::size_t>(c)])
                       : std::string();
        };
        PersonRow row{take(person), take(user), std::nullopt};
        // With a name column, a short row gives an empty string here, not nullopt.
        if (name >= 0) row.name = take(name);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace brinmoor
