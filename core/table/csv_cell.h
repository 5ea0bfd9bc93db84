#pragma once
// How out.csv writes a cell, shared by every table the program writes: a cell
// goes in double quotes, its quotes doubled, when it holds a comma, a quote,
// CR, LF or NUL; any other cell is written as it is.

#include <string>
#include <string_view>

namespace brinmoor {

// What a cell's bytes call for: quotes, or a closer look for a surrogate
// (0xED, the lead byte of U+D000..U+DFFF, which a text read from JSON may
// hold unpaired).
enum : unsigned { cell_needs_quotes = 1, cell_may_hold_surrogate = 2 };

// The flags above that the cell's bytes call for.
[[nodiscard]] unsigned classify_cell(std::string_view text);

// Appends the cell to out, quoted when `classes` (from classify_cell) say so.
void append_cell(std::string& out, std::string_view text, unsigned classes);

// Appends the cell to out as out.csv writes it.
inline void append_cell(std::string& out, std::string_view text) {
    append_cell(out, text, classify_cell(text));
}

}  // namespace brinmoor
