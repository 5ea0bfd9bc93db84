/*
 * Splits comma-separated text into records, one per call of next, resuming at at_. Plain runs are
 * copied whole, and quoted handles a cell that opens with a quote. cell_start_ links the two: it
 * is true only before a cell's first character, so a later quote is taken literally.
 */
#include "core/table/csv_record.h"

namespace brinmoor {

CsvError::CsvError(std::size_t record)
    : std::runtime_error(std::to_string(record) + " 行目の引用符（\"）が閉じられていません"),
      record_(record) {}

std::vector<std::string> CsvRecordReader::next(std::size_t& number) {
    number = ++records_;
    cell_start_ = true;
    std::vector<std::string> cells(1);
    for (;;) {
        // The end of the text also closes a record. A final line break leaves done() true, so no
        // empty record follows it.
        if (at_ == text_.size()) return cells;
        const char c = text_[at_];
        if (c == ',') {
            ++at_;
            cells.emplace_back();
        } else if (c == '\n' || c == '\r') {
            ++at_;
            if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
            return cells;
        } else if (c == '"' && cell_start_) {
            quoted(cells.back());
            continue;
        } else {
            // The run of plain characters up to the next separator at once.
            const std::size_t end = text_.find_first_of(",\r\n", at_);
            const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
            cells.back() += text_.substr(at_, stop - at_);
            at_ = stop;
            cell_start_ = false;
            continue;
        }
        // Only a comma leads here, since the other branches return or continue.
        cell_start_ = true;
    }
}

// Takes everything up to the closing quote, commas and line breaks included. A doubled quote adds
// one and goes on: "a""b" yields a"b.
void CsvRecordReader::quoted(std::string& cell) {
    const std::size_t opened = records_;
    ++at_;
    for (;;) {
        const std::size_t quote = text_.find('"', at_);
        if (quote == std::string_view::npos) throw CsvError(opened);
        cell += text_.substr(at_, quote - at_);
        at_ = quote + 1;
        if (at_ < text_.size() && text_[at_] == '"') {
            cell += '"';
            ++at_;
            continue;
        }
        break;
    }
    cell_start_ = false;
}

}  // namespace brinmoor
