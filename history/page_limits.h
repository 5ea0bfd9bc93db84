#pragma once
// How much of a section a page shows, so that a page opens quickly in any
// browser whatever the size of the terminal: the first rows of a section carry
// their faces, the rows after them are text, and a section longer still gives
// its count and names the CSV that lists every row.

#include <cstddef>

namespace brinmoor::history {

inline constexpr std::size_t page_pictures_per_section = 300;
inline constexpr std::size_t page_rows_per_section = 3000;

}  // namespace brinmoor::history
