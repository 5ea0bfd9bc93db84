#pragma once
// A JPEG decoded with libjpeg-turbo, at a reduced scale where that is enough:
// its DCT scaling decodes a large picture at n/8 of its size for little more
// than the cost of the smaller one.

#include <memory>
#include <string_view>

#include "picture/image.h"

namespace brinmoor::picture {

// The picture decoded at the smallest of libjpeg's scales whose long side is
// still at least `min_long_side` (full size for 0, or when the picture is no
// larger). Grey stays grey (1 channel); colour becomes RGB. Declared
// dimensions over the decoders' limits, a scan count or memory beyond a face
// picture's are refused before their memory is taken. Throws PictureError:
// TooLarge, CutShort (data that ends before the last row), Undecodable (a bad
// stream, CMYK).
[[nodiscard]] Image decode_jpeg(std::string_view bytes, int min_long_side);

// The same picture a row at a time, top to bottom, for a consumer that needs
// only a few rows at once: the whole picture is never in memory.
class JpegRows {
public:
    // Reads the headers and starts decoding; throws as decode_jpeg. The
    // bytes are read as the rows are: they must outlive the object.
    JpegRows(std::string_view bytes, int min_long_side);
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    [[nodiscard]] int width() const noexcept;
    [[nodiscard]] int height() const noexcept;
    [[nodiscard]] int channels() const noexcept;

    // Decodes the next row into `row` (width * channels bytes); the last one
    // also checks the data's end. Throws as decode_jpeg.
    void read(unsigned char* row);

    struct Decoder;  // libjpeg's state, known to the source alone

private:
    std::unique_ptr<Decoder> d_;
};

// The dimensions decode_jpeg gives for a picture of `width` x `height`.
struct ScaledSize {
    int width = 0;
    int height = 0;
};
[[nodiscard]] ScaledSize jpeg_scaled_size(int width, int height, int min_long_side) noexcept;

}  // namespace brinmoor::picture
