#include "core/table/person_table.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/files/file_replace.h"
#include "core/files/quoted_path.h"
#include "core/table/cell_text.h"
#include "core/table/csv_cell.h"

namespace brinmoor {
namespace {

using json::Value;

// Spreads an object member under path (its dotted name so far), depth-first and
// in the object's own order. Without names the path stays as it is.
template <bool WithNames, class Emit>
void spread(std::string& path, const json::Object& object, Emit& emit) {
    for (const auto& [key, value] : object) {
        const std::size_t keep = path.size();
        if constexpr (WithNames) {
            path += '.';
            path += key;
        }
        if (value.is_object())
            spread<WithNames>(path, value.as_object(), emit);
        else
            emit(std::string_view(path), value);
        if constexpr (WithNames) path.resize(keep);
    }
}

// Calls emit(name, value) for each cell of a record in the order the names
// arise, repeated names included: first the members that are not objects, then
// the object members spread. Without names, emit gets the same values in the
// same order and an empty name.
template <bool WithNames = true, class Emit>
void visit_cells(const json::Object& record, Emit&& emit) {
    for (const auto& [key, value] : record)
        if (!value.is_object()) emit(WithNames ? std::string_view(key) : std::string_view(), value);
    std::string path;
    for (const auto& [key, value] : record) {
        if (!value.is_object()) continue;
        if constexpr (WithNames) path = key;
        spread<WithNames>(path, value.as_object(), emit);
    }
}

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Column names in order of first appearance, each found again by name. The
// records of one list mostly repeat their names in the same order, so the name
// that followed the previous one last time is tried before the hash.
class ColumnIndex {
public:
    // The column of name, added at the end when new.
    std::size_t add(std::string_view name) {
        const std::size_t guess = successor_[after_];
        std::size_t column = guess;
        if (guess >= names_.size() || std::string_view(names_[guess]) != name) {
            column = look_up(name);
            successor_[after_] = column;
        }
        after_ = column + 1;
        return column;
    }

    void next_record() { after_ = 0; }

    const std::vector<std::string>& names() const { return names_; }

private:
    std::size_t look_up(std::string_view name) {
        if (auto found = index_.find(name); found != index_.end()) return found->second;
        const std::size_t column = names_.size();
        index_.emplace(std::string(name), column);
        names_.emplace_back(name);
        successor_.push_back(SIZE_MAX);
        return column;
    }

    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
    std::vector<std::string> names_;
    std::vector<std::size_t> successor_{SIZE_MAX};  // [0]: first of a record; [c + 1]: after c
    std::size_t after_ = 0;
};

// What one column holds over all rows. Only one decision about a column changes
// any text: a column of numbers and empty cells, with at least one number written
// with a fraction, an exponent or as a constant, or at least one empty row,
// writes its integers in floating form too. A column of integers alone, or of
// true and false alone, reads the same as its cells each written on its own.
struct ColumnContent {
    std::size_t filled = 0;  // rows holding a value other than null
    bool all_number = true, any_decimal = false;

    void count(const Value& v) {
        if (v.is_null()) return;
        ++filled;
        const bool number = v.is_number();
        all_number &= number;
        any_decimal |= number && !v.as_number().is_integer();
    }

    bool floating(std::size_t rows) const { return all_number && (any_decimal || filled < rows); }
};

// The columns of a list, which of them are floating, and the column of every
// cell in the order the records give them, so writing need not look names up again.
struct Table {
    std::span<const Value> records;
    ColumnIndex columns;
    std::vector<unsigned char> floating;
    std::vector<std::uint32_t> cell_columns;
};

// Finds the columns and which are floating, checking the shape of the list before
// anything is written.
Table build_table(const Value& data) {
    Table table;
    if (data.is_object()) {
        table.records = std::span<const Value>(&data, 1);
    } else if (data.is_array()) {
        table.records = data.as_array();
    } else {
        throw std::runtime_error(std::string("the person list is ") + data.kind_name() +
                                 ", not an array or an object");
    }

    std::vector<ColumnContent> content;
    std::vector<const Value*> slots;  // this row's cells by column; the last value of a name wins
    // Room guessed from the first record, so a long list is not copied as it grows.
    if (!table.records.empty() && table.records[0].is_object())
        table.cell_columns.reserve(table.records.size() *
                                   (table.records[0].as_object().size() + 4));
    for (std::size_t i = 0; i < table.records.size(); ++i) {
        const Value& record = table.records[i];
        if (record.is_array())
            throw std::runtime_error("record " + std::to_string(i) + " is an array, not an object");
        if (!record.is_object()) continue;  // a row of empty cells
        table.columns.next_record();
        visit_cells(record.as_object(), [&](std::string_view name, const Value& value) {
            const std::size_t column = table.columns.add(name);
            if (column == slots.size()) {
                slots.push_back(nullptr);
                content.emplace_back();
            }
            slots[column] = &value;
            table.cell_columns.push_back(static_cast<std::uint32_t>(column));
        });
        for (std::size_t c = 0; c < slots.size(); ++c) {
            if (!slots[c]) continue;
            content[c].count(*slots[c]);
            slots[c] = nullptr;
        }
    }
    for (const ColumnContent& c : content)
        table.floating.push_back(c.floating(table.records.size()));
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

    // One field, as out.csv writes a cell.
    void field(std::string_view text) { append_cell(buf_, text); }

    // The same for a field already classified.
    void field(std::string_view text, unsigned classes) { append_cell(buf_, text, classes); }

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

// Writes one cell's text, integers in floating form in a floating column; scratch
// is reused between cells. Throws std::runtime_error with the cause alone; the
// caller adds where.
void write_cell(Sink& sink, const Value& value, bool floating, std::string& scratch) {
    if (value.is_null()) return;
    char number[floating_chars_max];
    if (value.is_number()) {
        const json::Number& n = value.as_number();
        if (n.form == json::Number::Form::NaN) return;
        if (n.is_integer() && !floating)
            sink.field(integer_digits(n));
        else
            sink.raw(std::string_view(number, number_floating_chars(number, n)));
    } else if (value.is_bool()) {
        sink.field(value.as_bool() ? "True" : "False");
    } else if (value.is_string()) {
        const std::string& text = value.as_string();
        const unsigned classes = classify_cell(text);
        if ((classes & cell_may_hold_surrogate) && json::has_lone_surrogate(text))
            throw std::runtime_error("the text" + std::string(unpaired_surrogate));
        sink.field(text, classes);
    } else {
        scratch.clear();
        append_printed(scratch, value);
        sink.field(scratch);
    }
}

std::string column_label(const std::vector<std::string>& names, std::size_t c) {
    return "column " + std::to_string(c + 1) + " " + printed_form(Value(names[c]));
}

void write_table(const Table& table, std::ostream& out) {
    Sink sink(out);
    const std::vector<std::string>& names = table.columns.names();

    if (names.empty()) sink.raw("\"\"");  // so the line does not read as empty
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (json::has_lone_surrogate(names[c]))
            throw std::runtime_error("header, " + column_label(names, c) + ": the name" +
                                     std::string(unpaired_surrogate));
        sink.raw(",");
        sink.field(names[c]);
    }
    sink.end_line();

    std::vector<const Value*> slots(names.size(), nullptr);
    std::string scratch;
    char number[24];
    std::size_t row = 0, c = 0, next_cell = 0;
    try {
        for (; row < table.records.size(); ++row) {
            const Value& record = table.records[row];
            if (record.is_object())
                visit_cells<false>(record.as_object(), [&](std::string_view, const Value& value) {
                    slots[table.cell_columns[next_cell++]] = &value;
                });

            const auto printed = std::to_chars(number, number + sizeof number, row);
            sink.raw(std::string_view(number, static_cast<std::size_t>(printed.ptr - number)));
            for (c = 0; c < slots.size(); ++c) {
                sink.raw(",");
                if (!slots[c]) continue;
                write_cell(sink, *slots[c], table.floating[c] != 0, scratch);
                slots[c] = nullptr;
            }
            sink.end_line();
        }
    } catch (const StreamFailed&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("row " + std::to_string(row) + ", " + column_label(names, c) +
                                 ": " + e.what());
    }
    sink.flush();
}

}  // namespace

Cells flatten_record(const Value& record) {
    if (record.is_array()) throw std::runtime_error("a record is an array, not an object");
    Cells cells;
    if (!record.is_object()) return cells;
    ColumnIndex index;
    visit_cells(record.as_object(), [&](std::string_view name, const Value& value) {
        const std::size_t cell = index.add(name);
        if (cell == cells.size())
            cells.emplace_back(std::string(name), value);
        else
            cells[cell].second = value;
    });
    return cells;
}

void write_person_table(const Value& data, std::ostream& out) {
    write_table(build_table(data), out);
}

void write_person_table(const Value& data, const std::filesystem::path& path) {
    const auto message = [&](const std::exception& e) {
        return "cannot write the person table " + quoted_path(path) + ": " + e.what();
    };
    Table table;
    try {
        table = build_table(data);
    } catch (const std::runtime_error& e) {
        throw TableContentError(message(e));
    }
    replace_file(path, [&](std::ostream& out) {
        try {
            write_table(table, out);
        } catch (const StreamFailed& e) {
            throw std::runtime_error(message(e));
        } catch (const std::runtime_error& e) {
            throw TableContentError(message(e));
        }
    });
}

}  // namespace brinmoor
