/*
 * Reads a picture file and decodes it into a QImage; when the read, the decode or the allocation
 * yields nothing usable, the caller gets a null image instead of an error.
 */
#include "rosterui/row_preview.h"

#include <cstring>
#include <string>
#include <variant>

#include "picture/preview.h"
#include "roster/picture_file.h"

namespace brinmoor::roster_window {

QImage row_preview(const std::filesystem::path& file, int side) {
    const auto bytes = roster::read_picture_file(file);
    if (!std::holds_alternative<std::string>(bytes)) return {};
    const auto preview = picture::preview_image(std::get<std::string>(bytes), side);
    // Only one and three channels have a matching QImage format below; other layouts give a null
    // image.
    if (!preview || (preview->channels != 1 && preview->channels != 3)) return {};
    QImage image(preview->width, preview->height,
                 preview->channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull()) return {};
    // QImage pads its lines to four bytes: one line at a time.
    for (int y = 0; y < preview->height; ++y)
        std::memcpy(image.scanLine(y), preview->row(y), preview->stride());
    return image;
}

}  // namespace brinmoor::roster_window
