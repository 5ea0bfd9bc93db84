#pragma once
// Decoded pixels: rows top to bottom, 8 bits per channel, 1 (grey) or 3 (RGB)
// channels interleaved, no padding between rows.

#include <cstddef>
#include <vector>

namespace brinmoor::picture {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<unsigned char> pixels;

    [[nodiscard]] std::size_t stride() const noexcept {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }
    [[nodiscard]] unsigned char* row(int y) noexcept {
        return pixels.data() + stride() * static_cast<std::size_t>(y);
    }
    [[nodiscard]] const unsigned char* row(int y) const noexcept {
        return pixels.data() + stride() * static_cast<std::size_t>(y);
    }
};

// An image of the given size, its pixels allocated (zero).
[[nodiscard]] inline Image make_image(int width, int height, int channels) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(image.stride() * static_cast<std::size_t>(height));
    return image;
}

}  // namespace brinmoor::picture
