/*
 * Finds and repairs ill-formed UTF-8 and converts Latin-1. first_invalid_utf8 passes over ASCII in
 * blocks, then words, then bytes, and leaves each other sequence to utf8_sequence_at. repair_utf8
 * calls it again after each bad spot, so both agree on what is ill-formed.
 */
#include "core/text/utf8_text.h"

#include <cstdint>
#include <cstring>

#include "core/text/utf8_sequence.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BRINMOOR_SSE2 1
#endif

namespace brinmoor {
namespace {

// The top bit of each of eight bytes; a word with none of them set is all ASCII.
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Offset of the first 64-byte block at or after i that holds a non-ASCII
// byte, or the start of the last partial block; as fast as the memory allows.
std::size_t skip_ascii_blocks(const char* data, std::size_t i, std::size_t n) {
#ifdef BRINMOOR_SSE2
    while (i + 64 <= n) {
        const auto* p = reinterpret_cast<const __m128i*>(data + i);
        // Joining the four loads by OR lets one test of the top bits cover all 64 bytes.
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
        i += 64;
    }
#else
    while (i + 32 <= n) {
        std::uint64_t w[4];
        std::memcpy(w, data + i, sizeof w);
        if (((w[0] | w[1] | w[2] | w[3]) & high_bits) != 0) break;
        i += 32;
    }
#endif
    return i;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        i = skip_ascii_blocks(text.data(), i, n);
        // Also handles the tail too short for a block, and narrows a block that stopped the skip
        // down to eight bytes.
        while (i + 8 <= n) {
            std::uint64_t w;
            // memcpy reads the word at any alignment.
            std::memcpy(&w, text.data() + i, sizeof w);
            if ((w & high_bits) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        bool complete = false;
        const std::size_t length = utf8_sequence_at(text, i, complete);
        if (!complete) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        // The offset counts from i, not from the start of text, hence i += bad below.
        const std::size_t bad = first_invalid_utf8(text.substr(i));
        if (bad == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, bad));
        i += bad;
        bool complete = false;
        // complete is false here, so the length is that of the ill-formed part, at least 1, and
        // the loop advances. For 61 FF 62, bad is 1, FF becomes one U+FFFD, and the next round
        // appends the 62.
        i += utf8_sequence_at(text, i, complete);
        out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Two bytes hold every value from 0x80 up: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace brinmoor
