#pragma once
// The small picture the converter's table shows for a row: its picture file
// read (never more than the fitter would read) and previewed upright by the
// picture library, its pixels taken as they are, so the window needs no image
// plug-in of its own.

#include <QImage>
#include <filesystem>

namespace brinmoor::roster_window {

// The picture in `file` at most `side` pixels on its long side; a null image
// for a file that cannot be read, is over the fitter's size limit or does not
// decode. Opens the file: call it only for a path the roster check accepted.
// Safe on any thread.
[[nodiscard]] QImage row_preview(const std::filesystem::path& file, int side);

}  // namespace brinmoor::roster_window
