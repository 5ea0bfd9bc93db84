#pragma once
// Why a picture cannot be used, as every part of the picture library reports
// it, and the largest picture file that is read at all. Only the standard
// library: a caller that catches a PictureError needs nothing else.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace brinmoor::picture {

// A picture file larger than this is not read at all.
inline constexpr std::size_t max_picture_bytes = 50u * 1024 * 1024;

enum class Fault {
    NotAPicture,  // neither JPEG nor PNG
    CutShort,     // its data ends before the picture does
    TooLarge,     // over max_picture_bytes, or its pixels over the decoder's limits
    Undecodable,  // a JPEG or PNG that does not decode (a bad stream, a colour space it cannot show)
};

// The fault, with a technical detail in English for the log.
class PictureError : public std::runtime_error {
public:
    PictureError(Fault fault, const std::string& detail)
        : std::runtime_error(detail), fault_(fault) {}
    [[nodiscard]] Fault fault() const noexcept { return fault_; }

private:
    Fault fault_;
};

}  // namespace brinmoor::picture
