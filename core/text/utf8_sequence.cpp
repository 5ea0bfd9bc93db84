/*
 * Measures one UTF-8 sequence by its lead byte and the range allowed for each byte after it. On
 * ill-formed input it returns how far the bytes could still have been a beginning, so callers can
 * step over just those.
 */
#include "core/text/utf8_sequence.h"

namespace brinmoor {

std::size_t utf8_sequence_at(std::string_view text, std::size_t i, bool& complete) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    complete = lead < 0x80;
    if (complete) return 1;
    std::size_t need = 0;
    // Only the first continuation byte ever has a narrower range: after E0 and F0 it shuts out
    // overlong forms, after ED surrogates, after F4 code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, or C0, C1 and F5 to FF, which begin no sequence.
        return 1;
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (i + taken >= text.size()) return taken;
        const unsigned char c = byte(i + taken);
        // The offending byte is not counted, as it may begin a sequence itself: E3 81 41 returns 2
        // and leaves the 41.
        if (c < low || c > high) return taken;
        low = 0x80;
        high = 0xBF;
        ++taken;
    }
    complete = true;
    return taken;
}

}  // namespace brinmoor
