/*
 * Finds the orientation entry in the first directory of a TIFF block and reads its value or
 * overwrites it where it stands. Both public functions go through find_orientation, which does the
 * bounds checks and reports the value's offset, type and byte order. The later accesses rely on
 * those checks, since Tiff's own reads have none.
 */
#include "picture/exif_orientation.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brinmoor::picture {

namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t type_short = 3;
constexpr std::uint16_t type_long = 4;

struct Tiff {
    std::string_view data;
    bool big_endian = false;

    [[nodiscard]] std::uint16_t u16(std::size_t at) const noexcept {
        const auto b0 = static_cast<unsigned char>(data[at]);
        const auto b1 = static_cast<unsigned char>(data[at + 1]);
        return static_cast<std::uint16_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const noexcept {
        // hi holds the first two bytes, which are the low half in little-endian order: 08 00 00 00
        // gives hi 8 and lo 0, so 8.
        const std::uint32_t hi = u16(at), lo = u16(at + 2);
        return big_endian ? (hi << 16 | lo) : (lo << 16 | hi);
    }
};

struct TagValue {
    std::size_t offset;  // of the value within the block
    std::uint16_t type;
    bool big_endian;
};

// Where IFD0's orientation value is, if the block has a readable one.
std::optional<TagValue> find_orientation(std::string_view data) noexcept {
    // The header takes 8 bytes; this also keeps data.size() - 2 below from wrapping round.
    if (data.size() < 8) return std::nullopt;
    Tiff tiff{data, false};
    if (data.substr(0, 4) == std::string_view("II*\0", 4)) {
        tiff.big_endian = false;
    } else if (data.substr(0, 4) == std::string_view("MM\0*", 4)) {
        tiff.big_endian = true;
    } else {
        return std::nullopt;
    }
    const std::uint32_t ifd = tiff.u32(4);
    if (ifd < 8 || ifd > data.size() - 2) return std::nullopt;
    const std::size_t count = tiff.u16(ifd);
    // Each entry takes 12 bytes: tag 2, type 2, count 4, value 4. With 40 bytes and ifd 8, entries
    // is 10 and (40 - 10) / 12 allows 2 entries.
    const std::size_t entries = ifd + 2;
    // An IFD that runs past the block's end is not read at all.
    if (count > (data.size() - entries) / 12) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = entries + i * 12;
        if (tiff.u16(entry) != orientation_tag) continue;
        const std::uint16_t type = tiff.u16(entry + 2);
        if ((type != type_short && type != type_long) || tiff.u32(entry + 4) != 1)
            return std::nullopt;
        // A single SHORT or LONG fits the entry's own value field, 8 bytes in, so there is no
        // offset to follow.
        return TagValue{entry + 8, type, tiff.big_endian};
    }
    return std::nullopt;
}

}  // namespace

int read_orientation(std::string_view tiff) noexcept {
    const auto at = find_orientation(tiff);
    if (!at) return 1;
    const Tiff t{tiff, at->big_endian};
    const std::uint32_t value = at->type == type_short ? t.u16(at->offset) : t.u32(at->offset);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool write_orientation(std::span<char> tiff, int orientation) noexcept {
    const auto at = find_orientation(std::string_view(tiff.data(), tiff.size()));
    if (!at || orientation < 1 || orientation > 8) return false;
    const int width = at->type == type_short ? 2 : 4;
    // Orientation 6 as a SHORT becomes 00 06 in big-endian order and 06 00 in little-endian.
    for (int i = 0; i < width; ++i) {
        // The value's bytes in the block's byte order, the low byte holding it.
        const int shift = at->big_endian ? (width - 1 - i) * 8 : i * 8;
        tiff[at->offset + static_cast<std::size_t>(i)] =
            static_cast<char>(shift < 32 ? (orientation >> shift) & 0xFF : 0);
    }
    return true;
}

}  // namespace brinmoor::picture
