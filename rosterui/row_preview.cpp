#include "rosterui/row_preview.h"

#include <string>
#include <variant>

#include "picture/jpeg_decode.h"
#include "picture/picture_error.h"
#include "picture/preview.h"
#include "roster/picture_file.h"

namespace brinmoor::roster_window {

std::optional<PreviewPixels> row_preview(const std::filesystem::path& file, int side) {
    const auto bytes = roster::read_picture_file(file);
    if (!std::holds_alternative<std::string>(bytes)) return std::nullopt;
    const auto preview = picture::preview_picture(std::get<std::string>(bytes), side);
    if (!preview) return std::nullopt;
    try {
        // The preview is our own small baseline JPEG, decoded at full size.
        const picture::Image image = picture::decode_jpeg(preview->jpeg, 0);
        PreviewPixels pixels;
        pixels.width = image.width;
        pixels.height = image.height;
        if (image.channels == 3) {
            pixels.rgb = image.pixels;
        } else {
            pixels.rgb.reserve(image.pixels.size() * 3);
            for (const unsigned char grey : image.pixels) pixels.rgb.insert(pixels.rgb.end(), 3, grey);
        }
        return pixels;
    } catch (const picture::PictureError&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::roster_window
