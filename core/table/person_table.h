#pragma once
// The person list as the table out.csv: one row per record, one column per
// member, the members of nested objects spread into dotted columns.

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"

namespace brinmoor {

using Cells = std::vector<std::pair<std::string, json::Value>>;

// One record's cells: its non-object members in record order, then its object
// members spread depth-first under dotted names; a repeated name keeps its first
// place and the value entered last. A value that is neither object nor array
// gives no cells; an array throws std::runtime_error (a record is never one).
Cells flatten_record(const json::Value& record);

// Writes the table of "data" (an array of records, or a single object) as CSV to
// a stream. Throws std::runtime_error when data is neither an array nor an
// object or when any element is an array (nothing written then), and when a text
// or a column name cannot be written as UTF-8 (naming the row and column; the
// stream may then hold the lines before it).
void write_person_table(const json::Value& data, std::ostream& out);

// A table that cannot be written for what the list holds (not an array, an
// element that is an array, a text that is not UTF-8), as opposed to a file
// that cannot be written.
class TableContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The same into a file, replaced whole: any failure leaves an earlier file as it
// was. Errors name the file: TableContentError for the list's content,
// std::runtime_error for the file.
void write_person_table(const json::Value& data, const std::filesystem::path& path);

}  // namespace brinmoor
