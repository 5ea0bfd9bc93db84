/*
 * Walks a JPEG's segments from just after FF D8 to the first scan and gathers the frame's facts
 * and the EXIF position into a JpegLayout. Each segment's length is checked against the end of the
 * data before its payload is viewed, so read_frame need only check the payload itself. The EXIF
 * position is an offset into the same bytes the caller passed in. The end marker is tested
 * separately, from the back of the file, without walking the scans.
 */
#include "picture/jpeg_markers.h"

#include <algorithm>

#include "picture/picture_error.h"
#include "picture/trailing_padding.h"

namespace brinmoor::picture {

namespace {

// The cast matters where char is signed: 0xFF would otherwise read as -1 and match no marker. The
// caller guarantees that the index is in range.
unsigned byte_at(std::string_view bytes, std::size_t at) noexcept {
    return static_cast<unsigned char>(bytes[at]);
}

unsigned u16_at(std::string_view bytes, std::size_t at) noexcept {
    return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

bool is_frame_marker(unsigned marker) noexcept {
    // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning)
    // share the range without being frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

void read_frame(std::string_view segment, unsigned marker, JpegLayout& layout) {
    // P, Y, X, Nf, then Nf times (C, H<<4|V, Tq).
    if (segment.size() < 6) throw PictureError(Fault::Undecodable, "a JPEG frame header too short");
    layout.sof = static_cast<unsigned char>(marker);
    layout.precision = static_cast<int>(byte_at(segment, 0));
    layout.height = static_cast<int>(u16_at(segment, 1));
    layout.width = static_cast<int>(u16_at(segment, 3));
    layout.components = static_cast<int>(byte_at(segment, 5));
    // Three components need 6 + 9 = 15 bytes; checking this here keeps the loop below inside the
    // segment.
    if (layout.components < 1 || segment.size() < 6 + 3 * static_cast<std::size_t>(layout.components))
        throw PictureError(Fault::Undecodable, "a JPEG frame header without its components");
    if (layout.width == 0 || layout.height == 0)
        throw PictureError(Fault::Undecodable, "a JPEG frame of no pixels");
    layout.max_h = layout.max_v = 1;
    for (int c = 0; c < layout.components; ++c) {
        // A factor byte of 0x21 means 2 across and 1 down, so the shift yields 2 and the mask 1.
        const unsigned factors = byte_at(segment, 6 + 3 * static_cast<std::size_t>(c) + 1);
        layout.max_h = std::max(layout.max_h, static_cast<int>(factors >> 4));
        layout.max_v = std::max(layout.max_v, static_cast<int>(factors & 0x0F));
    }
}

}  // namespace

bool looks_like_jpeg(std::string_view bytes) noexcept {
    return bytes.size() >= 2 && byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0xD8;
}

JpegLayout read_jpeg_layout(std::string_view bytes) {
    if (!looks_like_jpeg(bytes)) throw PictureError(Fault::NotAPicture, "not a JPEG");
    JpegLayout layout;
    bool have_frame = false;
    std::size_t at = 2;
    for (;;) {
        // Like libjpeg, bytes before a marker are skipped, and so are fill bytes.
        while (at < bytes.size() && byte_at(bytes, at) != 0xFF) ++at;
        while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
        if (at >= bytes.size()) throw PictureError(Fault::CutShort, "the JPEG ends in its header");
        const unsigned marker = byte_at(bytes, at++);
        // These codes stand alone with no length field, so reading one after them would misplace
        // every later segment.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0xD9)
            throw PictureError(Fault::Undecodable, "the JPEG has no scan before its end");
        if (at + 2 > bytes.size()) throw PictureError(Fault::CutShort, "the JPEG ends in its header");
        const std::size_t length = u16_at(bytes, at);
        if (length < 2) throw PictureError(Fault::Undecodable, "a JPEG segment of a bad length");
        if (at + length > bytes.size())
            throw PictureError(Fault::CutShort, "the JPEG ends in its header");
        // The length counts its own two bytes, so a length of 2 is a valid segment with an empty
        // payload.
        const std::string_view segment = bytes.substr(at + 2, length - 2);
        if (marker == 0xDA) {
            if (!have_frame) throw PictureError(Fault::Undecodable, "a JPEG scan before its frame");
            return layout;
        }
        if (is_frame_marker(marker)) {
            if (have_frame) throw PictureError(Fault::Undecodable, "a JPEG of two frames");
            read_frame(segment, marker, layout);
            have_frame = true;
        } else if (marker == 0xE1 && layout.exif_size == 0 && segment.size() > 6 &&
                   segment.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
            // Skips the two length bytes and the six of the identifier. As exif_size is then above
            // 0, a later EXIF segment does not replace this one.
            layout.exif_offset = at + 2 + 6;
            layout.exif_size = segment.size() - 6;
        }
        // The position still points at the length field, which the length includes, so this lands
        // just past the payload.
        at += length;
    }
}

bool ends_with_eoi(std::string_view bytes) noexcept {
    const std::size_t end = end_before_padding(bytes);
    // At least four bytes are required so that the end marker cannot overlap the start marker's
    // two bytes.
    return end >= 4 && byte_at(bytes, end - 2) == 0xFF && byte_at(bytes, end - 1) == 0xD9;
}

}  // namespace brinmoor::picture
