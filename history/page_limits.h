#pragma once
// How much of a section a page shows, so that a page opens quickly in any
// browser whatever the size of the terminal: the first rows of a section carry
// their faces, the rows after them are text, and a section longer still gives
// its count and names the CSV that lists every row.
//
// Chromium's load and layout of a page grows with its table rows far more
// than with its faces (a face is a 4-8 KB thumbnail; the same page with its
// faces left out takes about as long): 3,000 rows took 1.8-3.6 s on a shared
// machine, 1,000 rows 1.0-1.6 s, so a terminal filled again (three sections
// of 1,000 rows, 900 faces, about 3 MB) still opens in a few seconds.

#include <cstddef>

namespace brinmoor::history {

inline constexpr std::size_t page_pictures_per_section = 300;
inline constexpr std::size_t page_rows_per_section = 1000;

// Whether a section's row `nth` (from 0) carries its face.
[[nodiscard]] constexpr bool page_row_has_face(std::size_t nth) {
    return nth < page_pictures_per_section;
}

}  // namespace brinmoor::history
