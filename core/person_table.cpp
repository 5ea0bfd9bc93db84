#include "person_table.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "cell_text.h"
#include "file_replace.h"

namespace brinmoor {
namespace {

using json::Value;

// Spreads an object member under path (its dotted name so far), depth-first and
// in the object's own order.
template <class Emit>
void spread(std::string& path, const json::Object& object, Emit& emit) {
    for (const auto& [key, value] : object) {
        const std::size_t keep = path.size();
        path += '.';
        path += key;
        if (value.is_object())
            spread(path, value.as_object(), emit);
        else
            emit(std::string_view(path), value);
        path.resize(keep);
    }
}

// Calls emit(name, value) for each cell of a record in the order the names
// arise, repeated names included: first the members that are not objects, then
// the object members spread.
template <class Emit>
void visit_cells(const json::Object& record, Emit&& emit) {
    for (const auto& [key, value] : record)
        if (!value.is_object()) emit(std::string_view(key), value);
    std::string path;
    for (const auto& [key, value] : record) {
        if (!value.is_object()) continue;
        path = key;
        spread(path, value.as_object(), emit);
    }
}

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

// How a column's cells are written, decided over all its rows.
enum class ColumnKind { Integers, Floats, Booleans, EachOnItsOwn };

struct Column {
    std::string name;
    std::size_t filled = 0;  // rows holding a value other than null
    bool all_integer = true, all_number = true, all_bool = true, any_decimal = false;
    // The last row that produced this name, and where its cell is, so a name
    // repeated within one record replaces its cell in place.
    std::size_t last_row = SIZE_MAX;
    std::size_t cell = 0;

    void count(const Value& v) {
        if (v.is_null()) return;
        ++filled;
        const bool number = v.is_number();
        all_number &= number;
        all_integer &= number && v.as_number().is_integer();
        any_decimal |= number && !v.as_number().is_integer();
        all_bool &= v.is_bool();
    }

    ColumnKind kind(std::size_t rows) const {
        const bool empty_row = filled < rows;
        if (all_integer && !empty_row) return ColumnKind::Integers;
        if (all_number && (any_decimal || empty_row)) return ColumnKind::Floats;
        if (all_bool && !empty_row) return ColumnKind::Booleans;
        return ColumnKind::EachOnItsOwn;
    }
};

struct Cell {
    std::size_t column;
    const Value* value;
};

// The flattened records: columns in order of first appearance and every row's
// cells, all rows in one array. Values point into the data it was built from.
struct Table {
    std::vector<Column> columns;
    std::vector<Cell> cells;
    std::vector<std::size_t> row_start;  // one per row, plus the end

    std::size_t rows() const { return row_start.size() - 1; }
};

void add_row(Table& table, NameIndex& index, const Value& record) {
    const std::size_t row = table.rows();
    const std::size_t first = table.cells.size();
    if (record.is_object()) {
        visit_cells(record.as_object(), [&](std::string_view name, const Value& value) {
            auto found = index.find(name);
            if (found == index.end()) {
                found = index.emplace(std::string(name), table.columns.size()).first;
                table.columns.push_back(Column{std::string(name)});
            }
            Column& column = table.columns[found->second];
            if (column.last_row == row) {
                table.cells[column.cell].value = &value;
                return;
            }
            column.last_row = row;
            column.cell = table.cells.size();
            table.cells.push_back(Cell{found->second, &value});
        });
    }
    for (std::size_t i = first; i < table.cells.size(); ++i)
        table.columns[table.cells[i].column].count(*table.cells[i].value);
    table.row_start.push_back(table.cells.size());
}

// Flattens all records, checking the shape of the list before anything is written.
Table build_table(const Value& data) {
    Table table;
    table.row_start.push_back(0);
    NameIndex index;
    if (data.is_object()) {
        add_row(table, index, data);
    } else if (data.is_array()) {
        const auto& records = data.as_array();
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].is_array())
                throw std::runtime_error("record " + std::to_string(i) +
                                         " is an array, not an object");
            add_row(table, index, records[i]);
        }
    } else {
        throw std::runtime_error(std::string("the person list is ") + data.kind_name() +
                                 ", not an array or an object");
    }
    return table;
}

constexpr std::string_view unpaired_surrogate =
    " holds an unpaired surrogate, which UTF-8 cannot encode";

// The stream took no more bytes; not a fault of any cell.
struct StreamFailed : std::runtime_error {
    StreamFailed() : std::runtime_error("the output stream refused the table") {}
};

// Collects the output and hands it to the stream in large pieces.
class Sink {
public:
    explicit Sink(std::ostream& out) : out_(out) { buf_.reserve(2 * chunk); }

    // One field, in double quotes when it holds a comma, a quote, CR, LF or NUL.
    void field(std::string_view text) {
        static constexpr std::string_view special(",\"\r\n\0", 5);
        if (text.find_first_of(special) == std::string_view::npos) {
            buf_ += text;
            return;
        }
        buf_ += '"';
        for (char c : text) {
            if (c == '"') buf_ += '"';
            buf_ += c;
        }
        buf_ += '"';
    }

    void raw(std::string_view text) { buf_ += text; }

    void end_line() {
        buf_ += "\r\n";
        if (buf_.size() >= chunk) flush();
    }

    void flush() {
        out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
        if (!out_) throw StreamFailed();
    }

private:
    static constexpr std::size_t chunk = 64 * 1024;
    std::ostream& out_;
    std::string buf_;
};

// Writes one cell's text by its column's kind; scratch is reused between cells.
// Throws std::runtime_error with the cause alone; the caller adds where.
void write_cell(Sink& sink, const Value& value, ColumnKind kind, std::string& scratch) {
    if (value.is_null()) return;
    if (value.is_number()) {
        const json::Number& n = value.as_number();
        if (n.form == json::Number::Form::NaN) return;
        if (n.is_integer() && kind != ColumnKind::Floats)
            sink.field(integer_digits(n));
        else
            sink.field(floating_form(number_value(n)));
    } else if (value.is_bool()) {
        sink.field(value.as_bool() ? "True" : "False");
    } else if (value.is_string()) {
        if (json::has_lone_surrogate(value.as_string()))
            throw std::runtime_error("the text" + std::string(unpaired_surrogate));
        sink.field(value.as_string());
    } else {
        scratch.clear();
        append_printed(scratch, value);
        sink.field(scratch);
    }
}

std::string column_label(const Table& table, std::size_t c) {
    return "column " + std::to_string(c + 1) + " " + printed_form(Value(table.columns[c].name));
}

void write_table(const Table& table, std::ostream& out) {
    Sink sink(out);

    if (table.columns.empty()) sink.raw("\"\"");  // so the line does not read as empty
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::string& name = table.columns[c].name;
        if (json::has_lone_surrogate(name))
            throw std::runtime_error("header, " + column_label(table, c) + ": the name" +
                                     std::string(unpaired_surrogate));
        sink.raw(",");
        sink.field(name);
    }
    sink.end_line();

    std::vector<ColumnKind> kinds;
    kinds.reserve(table.columns.size());
    for (const Column& column : table.columns) kinds.push_back(column.kind(table.rows()));

    std::vector<const Value*> slots(table.columns.size(), nullptr);
    std::string scratch;
    char number[24];
    std::size_t row = 0, c = 0;
    try {
        for (; row < table.rows(); ++row) {
            const std::size_t first = table.row_start[row], last = table.row_start[row + 1];
            for (std::size_t i = first; i < last; ++i)
                slots[table.cells[i].column] = table.cells[i].value;

            const auto printed = std::to_chars(number, number + sizeof number, row);
            sink.raw(std::string_view(number, static_cast<std::size_t>(printed.ptr - number)));
            for (c = 0; c < slots.size(); ++c) {
                sink.raw(",");
                if (slots[c]) write_cell(sink, *slots[c], kinds[c], scratch);
            }
            sink.end_line();

            for (std::size_t i = first; i < last; ++i) slots[table.cells[i].column] = nullptr;
        }
    } catch (const StreamFailed&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("row " + std::to_string(row) + ", " + column_label(table, c) +
                                 ": " + e.what());
    }
    sink.flush();
}

std::string describe(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    return "'" + std::string(u8.begin(), u8.end()) + "'";
}

}  // namespace

Cells flatten_record(const Value& record) {
    if (record.is_array()) throw std::runtime_error("a record is an array, not an object");
    Cells cells;
    if (!record.is_object()) return cells;
    NameIndex index;
    visit_cells(record.as_object(), [&](std::string_view name, const Value& value) {
        auto [found, added] = index.try_emplace(std::string(name), cells.size());
        if (added)
            cells.emplace_back(std::string(name), value);
        else
            cells[found->second].second = value;
    });
    return cells;
}

void write_person_table(const Value& data, std::ostream& out) {
    write_table(build_table(data), out);
}

void write_person_table(const Value& data, const std::filesystem::path& path) {
    const auto failed = [&](const std::exception& e) {
        return std::runtime_error("cannot write the person table " + describe(path) + ": " +
                                  e.what());
    };
    Table table;
    try {
        table = build_table(data);
    } catch (const std::runtime_error& e) {
        throw failed(e);
    }
    replace_file(path, [&](std::ostream& out) {
        try {
            write_table(table, out);
        } catch (const std::runtime_error& e) {
            throw failed(e);
        }
    });
}

}  // namespace brinmoor
