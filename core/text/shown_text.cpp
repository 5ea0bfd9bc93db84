/*
 * Replaces bytes below 0x20 and 0x7F one for one, so the text keeps its length and its multi-byte
 * UTF-8 characters.
 */
#include "core/text/shown_text.h"

namespace brinmoor {

std::string shown(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace brinmoor
