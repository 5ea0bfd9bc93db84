#pragma once
// What the converter's window says about one roster row: its status in the
// table and its line in the problem list. Plain UTF-8 text, no widgets.

#include <filesystem>
#include <string>

#include "picture/picture_fit.h"
#include "roster/roster_convert.h"

namespace brinmoor::roster_window {

// Why a picture is to be adjusted, its reasons joined by 「、」: 向きを直します,
// 縮小します, 容量を減らします, PNGをJPEGにします. Empty when nothing changes.
[[nodiscard]] std::string adjustment_text(const picture::Adjustments& adjustments);

// The row's status: 写真あり, 調整します（reasons）, or the problem's text.
[[nodiscard]] std::string status_text(const roster::RowResult& row);

// The file a row's problem is about, for the user: its picture relative to the
// roster's folder when it lies inside it, the picture's full path otherwise,
// and the roster's own file name when no picture could be named.
[[nodiscard]] std::string problem_file(const roster::RowResult& row,
                                       const std::filesystem::path& roster_file);

// One line of the problem list: the row's number, its userId, what is wrong
// and the file.
[[nodiscard]] std::string problem_line(const roster::RowResult& row,
                                       const std::filesystem::path& roster_file);

}  // namespace brinmoor::roster_window
