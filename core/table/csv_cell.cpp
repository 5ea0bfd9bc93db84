/*
 * Decides from a 256-entry table, built at compile time, whether a cell needs quoting, and writes
 * it accordingly.
 */
#include "core/table/csv_cell.h"

#include <array>

namespace brinmoor {
namespace {

constexpr auto byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {',', '"', '\r', '\n', '\0'}) classes[c] = cell_needs_quotes;
    classes[0xED] = cell_may_hold_surrogate;
    return classes;
}();

}  // namespace

// Flags accumulate over the bytes, so a cell with both a comma and 0xED yields 3.
unsigned classify_cell(std::string_view text) {
    unsigned found = 0;
    for (char c : text) found |= byte_classes[static_cast<unsigned char>(c)];
    return found;
}

// Only the quotes flag matters here; a"b comes out as "a""b".
void append_cell(std::string& out, std::string_view text, unsigned classes) {
    if (!(classes & cell_needs_quotes)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace brinmoor
