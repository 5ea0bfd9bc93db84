#pragma once
// A face picture made fit for a terminal's bulk registration: a JPEG, upright,
// within a long side and a file size. A picture that already is one is taken
// byte for byte, so a terminal's own pictures go back unchanged.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "picture/image.h"

namespace brinmoor::picture {

// A picture file larger than this is not read at all.
inline constexpr std::size_t max_picture_bytes = 50u * 1024 * 1024;

struct FitLimits {
    int max_side = 1280;                 // the long side, in pixels
    std::size_t max_bytes = 500 * 1024;  // the JPEG file's size
};

// What fitting does to a picture; none of them means its own bytes are kept.
struct Adjustments {
    bool turned = false;  // EXIF orientation 2..8 made upright
    bool scaled = false;  // the long side was over max_side
    bool shrunk = false;  // encoded again (smaller where needed) for max_bytes
    bool from_png = false;
    [[nodiscard]] bool any() const noexcept { return turned || scaled || shrunk || from_png; }
};

// Why a picture cannot be used.
enum class Fault {
    NotAPicture,  // neither JPEG nor PNG
    CutShort,     // its data ends before the picture does
    TooLarge,     // over max_picture_bytes, or its pixels over the decoder's limits
    Undecodable,  // a JPEG or PNG that does not decode (a bad stream, a colour space it cannot show)
};

class PictureError : public std::runtime_error {
public:
    PictureError(Fault fault, const std::string& detail)
        : std::runtime_error(detail), fault_(fault) {}
    [[nodiscard]] Fault fault() const noexcept { return fault_; }

private:
    Fault fault_;
};

// What fitting would do, read from the picture's headers only (markers, EXIF,
// the PNG header) without decoding its pixels: cheap enough for every row of a
// roster. Throws PictureError for what the headers already show to be wrong
// (not a picture, cut short before its data, dimensions over the limits, a
// JPEG without its end marker).
struct Assessment {
    int width = 0;   // as stored, before any turn
    int height = 0;
    int orientation = 1;  // EXIF 1..8; 1 when absent or out of range
    // What fit_picture will do. `shrunk` is foreseen only for a JPEG within
    // max_side whose file is over max_bytes; fitting may find that a turned,
    // scaled or PNG picture needs it as well.
    Adjustments adjustments;
};
[[nodiscard]] Assessment assess_picture(std::string_view bytes, const FitLimits& limits);

struct Fitted {
    // The bytes to register: the input's own when adjustments.any() is false.
    std::string jpeg;
    Adjustments adjustments;
    int width = 0;   // upright, as registered
    int height = 0;
};

// Makes the picture fit: turned upright (losslessly where libjpeg-turbo's
// transform can, every marker kept and the orientation left in its EXIF set
// to 1; a picture encoded again keeps no metadata at all), scaled down
// to max_side with DCT scaling and a proper filter, encoded again until it is
// within max_bytes, a PNG made a JPEG. Never enlarges. Throws PictureError;
// the memory it takes stays bounded whatever the bytes hold. Thread-safe: no
// shared state.
[[nodiscard]] Fitted fit_picture(std::string_view bytes, const FitLimits& limits);

// An upright preview of at most `side` pixels on its long side, as pixels for
// the window's table: a JPEG with its EXIF orientation applied, or a PNG.
// None for bytes that do not decode.
[[nodiscard]] std::optional<Image> preview_picture(std::string_view bytes, int side);

}  // namespace brinmoor::picture
