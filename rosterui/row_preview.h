#pragma once
// The small picture the converter's table shows for a row: its picture file
// read (never more than the fitter would read), previewed upright and decoded
// to pixels, so the window needs no image plug-in of its own.

#include <filesystem>
#include <optional>
#include <vector>

namespace brinmoor::roster_window {

struct PreviewPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows of width * 3 bytes, top to bottom
};

// The picture in `file` at most `side` pixels on its long side. None for a
// file that cannot be read, is over the fitter's size limit or does not decode.
// Opens the file: call it only for a path the roster check accepted.
[[nodiscard]] std::optional<PreviewPixels> row_preview(const std::filesystem::path& file, int side);

}  // namespace brinmoor::roster_window
