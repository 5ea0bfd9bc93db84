#pragma once
// Test pictures made in the tests themselves with libjpeg and libpng, and the
// tests' own decoding to look at what fitting gave.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::picture::test {

struct Rgb {
    int width = 0, height = 0;
    int channels = 3;  // 1 (grey), 3 (RGB) or 4 (RGBA, for PNG)
    std::vector<unsigned char> pixels;
    [[nodiscard]] const unsigned char* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
    [[nodiscard]] unsigned char* at(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
    // The mean of one channel over a rectangle.
    [[nodiscard]] double mean(int x0, int y0, int x1, int y1, int channel) const;
};

// Whether a rectangle is mostly red, or blue, as marked() paints its blocks.
[[nodiscard]] bool is_red(const Rgb& image, int x0, int y0, int x1, int y1);
[[nodiscard]] bool is_blue(const Rgb& image, int x0, int y0, int x1, int y1);

// Where the upright picture's top-left (red) and top-right (blue) corners are
// stored for each EXIF orientation: 0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left (from the table of the EXIF standard, not from the code).
struct Corners {
    int red, blue;
};
inline constexpr Corners stored_corners[9] = {
    {0, 1}, {0, 1}, {1, 0}, {2, 3}, {3, 2}, {0, 3}, {3, 0}, {2, 1}, {1, 2}};

[[nodiscard]] Rgb flat(int width, int height, int channels, unsigned char value);
// Grey with a red block in one corner and a blue one in another; corners are
// 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left. The blocks are a
// quarter of the short side.
[[nodiscard]] Rgb marked(int width, int height, int red_corner, int blue_corner);
// Something like a photo: smooth colour gradients with detail and noise, so
// that it compresses as photos do.
[[nodiscard]] Rgb photo(int width, int height, std::uint32_t seed);

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    bool grey = false;
    bool subsample = true;  // 4:2:0, else 4:4:4
};
[[nodiscard]] std::string encode_jpeg(const Rgb& image, const JpegOptions& options = {});
[[nodiscard]] std::string encode_png(const Rgb& image);

// An APP1 segment (marker and length included) holding an EXIF block with one
// IFD0 entry, the orientation.
[[nodiscard]] std::string exif_segment(int orientation, bool big_endian = false);
// The JPEG with a segment inserted right after its start marker.
[[nodiscard]] std::string with_segment(std::string_view jpeg, std::string_view segment);

// Decodes a JPEG as RGB at full size; an empty image for bytes that do not
// decode whole.
[[nodiscard]] Rgb decode_jpeg_rgb(std::string_view jpeg);

}  // namespace brinmoor::picture::test
