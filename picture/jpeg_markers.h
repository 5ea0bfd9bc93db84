#pragma once
// A JPEG file's segment structure, read from its markers up to the first scan
// without decoding anything: the frame's dimensions and sampling, where its
// EXIF block is, and whether the file ends with its end marker.

#include <cstddef>
#include <string_view>

namespace brinmoor::picture {

struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 0;
    int precision = 8;
    unsigned char sof = 0;  // the frame marker, 0xC0..0xCF
    // The largest sampling factors: an MCU is 8*max_h x 8*max_v pixels (8 x 8
    // for a single component).
    int max_h = 1;
    int max_v = 1;
    // The EXIF block (the APP1 payload after "Exif\0\0"), or size 0 for none.
    std::size_t exif_offset = 0;
    std::size_t exif_size = 0;

    [[nodiscard]] bool progressive() const noexcept {
        return sof == 0xC2 || sof == 0xC6 || sof == 0xCA || sof == 0xCE;
    }
    [[nodiscard]] bool arithmetic() const noexcept { return sof >= 0xC9; }
    [[nodiscard]] int mcu_width() const noexcept { return components == 1 ? 8 : 8 * max_h; }
    [[nodiscard]] int mcu_height() const noexcept { return components == 1 ? 8 : 8 * max_v; }
};

// True for bytes that start as a JPEG (its start marker).
[[nodiscard]] bool looks_like_jpeg(std::string_view bytes) noexcept;

// The markers from the start marker to the first scan. Throws PictureError:
// CutShort for a file that ends before its first scan, Undecodable for
// segments that make no frame.
[[nodiscard]] JpegLayout read_jpeg_layout(std::string_view bytes);

// True when the file ends with the end marker FF D9, after which only zero
// bytes or white space may follow (as some writers pad).
[[nodiscard]] bool ends_with_eoi(std::string_view bytes) noexcept;

}  // namespace brinmoor::picture
