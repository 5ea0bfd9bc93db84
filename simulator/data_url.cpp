// Base64 text and data URLs of the faces served.

#include "simulator/terminal_simulator.h"

#include <array>

namespace brinmoor::sim {

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits: "Man" becomes
// "TWFu".
std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise spread its
        // sign over the higher bits.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two digits and "==", two give three digits and "=": "M" becomes "TQ==",
    // "Ma" becomes "TWE=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string jpeg_data_url(std::string_view jpeg) {
    return "data:image/jpeg;base64," + encode_base64(jpeg);
}

// The prefix is optional, so bare Base64 decodes too; empty text gives an empty string, not
// nullopt.
std::optional<std::string> decode_jpeg_data_url(std::string_view text) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    if (text.size() % 4 != 0) return std::nullopt;
    static const std::array<int, 256> value = [] {
        std::array<int, 256> v{};
        v.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return v;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only at the end of the last group. An "=" anywhere else, as in "TQ=A", is
        // looked up in the table, found as -1 and refused.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        unsigned group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = k >= 4 - padding ? 0 : value[static_cast<unsigned char>(text[i + k])];
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<unsigned>(v);
        }
        // Four 6-bit digits fill 24 bits, so the top byte needs no mask; each padding sign drops
        // one output byte.
        out += static_cast<char>(group >> 16);
        if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace brinmoor::sim
