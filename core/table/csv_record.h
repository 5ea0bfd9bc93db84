#pragma once
// The one reader of comma-separated text in the program: a roster as an
// office's spreadsheet saves it, a change report as the backups write it.
// Records of cells as RFC 4180 has them, leniently where Excel is lenient: a
// quote inside an unquoted cell is a character, and so is what follows a
// closing quote before the next comma. A record ends at LF, CR LF, or a lone
// CR (as Excel for the old Mac OS wrote).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor {

// A quoted cell that is never closed. The message names the record it opened
// in, as a spreadsheet counts rows.
class CsvError : public std::runtime_error {
public:
    explicit CsvError(std::size_t record);
    std::size_t record() const { return record_; }

private:
    std::size_t record_;
};

class CsvRecordReader {
public:
    explicit CsvRecordReader(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }

    // The next record's cells (at least one); its number as a spreadsheet
    // counts rows, whatever line breaks quoted cells hold. Throws CsvError.
    std::vector<std::string> next(std::size_t& number);

private:
    void quoted(std::string& cell);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t records_ = 0;
    bool cell_start_ = true;
};

}  // namespace brinmoor
