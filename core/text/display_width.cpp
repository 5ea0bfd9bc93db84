/*
 * Measures UTF-8 text in console columns and pads it to a column. display_width decodes one
 * character at a time and asks wide whether it takes two columns; padded fills up the difference.
 */
#include "core/text/display_width.h"

namespace brinmoor {

namespace {

// Half-width forms from U+FF61 to U+FFDF lie outside these ranges and so count as one column.
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte counts as one character of one byte, so the loop moves on with
        // ill-formed text too.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        // The mask keeps the lead byte's payload bits: E3 81 82 gives 3, then 0xC1, then 0x3042,
        // which is wide.
        char32_t c = static_cast<char32_t>(length == 1 ? lead : lead & (0x3F >> (length - 1)));
        // A sequence cut off by the end of the text is decoded from the bytes there are.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        width += wide(c) ? 2 : 1;
    }
    return width;
}

std::string padded(std::string_view text, std::size_t width, bool right) {
    const std::size_t have = display_width(text);
    // The comparison comes first because the unsigned subtraction would wrap for a text wider than
    // the column.
    const std::string fill(width > have ? width - have : 0, ' ');
    return right ? fill + std::string(text) : std::string(text) + fill;
}

}  // namespace brinmoor
