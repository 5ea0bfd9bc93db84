/*
 * Turns a JPEG by rearranging its DCT coefficients, so no pixels are decoded or quantised again.
 * The layout is checked first, then the transform runs on a private copy whose EXIF orientation
 * has already been reset. Every refusal or failure comes back as an empty optional, which leaves
 * the caller free to decode and encode instead.
 */
#include "picture/lossless_turn.h"

#include <turbojpeg.h>

#include <span>

#include "picture/exif_orientation.h"
#include "picture/picture_limits.h"

namespace brinmoor::picture {

namespace {

struct Handle {
    tjhandle handle = tjInitTransform();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle) tjDestroy(handle);
    }
};

// With data null, tjTransform allocates the buffer itself; it has to be released with tjFree,
// which the destructor also does when the transform fails.
struct Output {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { tjFree(data); }
};

// Each case undoes the stored orientation: 6 needs a clockwise quarter turn and 8 an anticlockwise
// one, which is 270 degrees clockwise.
int operation(int orientation) noexcept {
    switch (orientation) {
        case 2: return TJXOP_HFLIP;
        case 3: return TJXOP_ROT180;
        case 4: return TJXOP_VFLIP;
        case 5: return TJXOP_TRANSPOSE;
        case 6: return TJXOP_ROT90;
        case 7: return TJXOP_TRANSVERSE;
        case 8: return TJXOP_ROT270;
        default: return TJXOP_NONE;
    }
}

}  // namespace

bool lossless_turn_possible(const JpegLayout& layout) noexcept {
    if (layout.progressive() || layout.arithmetic() || layout.precision != 8) return false;
    if (layout.components != 1 && layout.components != 3) return false;
    if (layout.max_h < 1 || layout.max_h > 4 || layout.max_v < 1 || layout.max_v > 4) return false;
    if (!within_pixel_limits(layout.width, layout.height)) return false;
    // The whole picture's coefficients are held, two bytes each, at most one
    // block of 64 per 8 x 8 pixels and component (less where subsampled).
    const unsigned long long blocks_w = (static_cast<unsigned long long>(layout.width) + 7) / 8 + 4;
    // The 4 extra blocks each way leave room for padding to whole MCUs. A 4000 x 3000 colour
    // picture counts 504 * 379 * 3 * 128 = 73,350,144 bytes.
    const unsigned long long blocks_h = (static_cast<unsigned long long>(layout.height) + 7) / 8 + 4;
    return blocks_w * blocks_h * static_cast<unsigned long long>(layout.components) * 128 <=
           static_cast<unsigned long long>(max_jpeg_memory);
}

std::optional<std::string> turn_losslessly(std::string_view jpeg, const JpegLayout& layout,
                                           int orientation) {
    if (orientation < 2 || orientation > 8 || !lossless_turn_possible(layout)) return std::nullopt;
    // The copy's orientation is set to 1 first; the transform copies the markers.
    std::string source(jpeg);
    // The offset was measured in the input, and holds here because the copy has the same bytes at
    // the same places.
    if (layout.exif_size > 0)
        write_orientation(std::span<char>(source.data() + layout.exif_offset, layout.exif_size), 1);
    Handle h;
    if (!h.handle) return std::nullopt;
    tjtransform transform{};
    transform.op = operation(orientation);
    // Makes the transform fail where partial blocks at an edge would stay unturned: with 16-pixel
    // MCUs, a width of 1000 is 62.5 of them and cannot be mirrored.
    transform.options = TJXOPT_PERFECT;
    Output out;
    if (tjTransform(h.handle, reinterpret_cast<const unsigned char*>(source.data()),
                    static_cast<unsigned long>(source.size()), 1, &out.data, &out.size, &transform,
                    TJFLAG_STOPONWARNING) != 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

}  // namespace brinmoor::picture
