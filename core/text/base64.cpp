#include "core/text/base64.h"

#include <array>
#include <cstdint>

// GCC for Windows does not keep 32-byte vectors aligned on the stack, so the
// vector path is for the other x86-64 targets only.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define BRINMOOR_BASE64_VECTORS 1
#endif

namespace brinmoor {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Kinds of byte besides the 64 alphabet values.
constexpr unsigned char skipped = 64;
constexpr unsigned char padding = 65;
constexpr unsigned char non_ascii = 66;

constexpr std::array<unsigned char, 256> make_values() {
    std::array<unsigned char, 256> values{};
    for (std::size_t b = 0; b < 256; ++b) values[b] = b < 0x80 ? skipped : non_ascii;
    for (std::size_t v = 0; v < alphabet.size(); ++v)
        values[static_cast<unsigned char>(alphabet[v])] = static_cast<unsigned char>(v);
    values['='] = padding;
    return values;
}
constexpr auto values = make_values();

// One table per position in a group, each holding its character's six bits
// already shifted into place, so a group is four lookups and three ORs; any byte
// that is not an alphabet character sets bit 24, which sends the group to the
// rule-by-rule path.
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> shifted{};
    for (std::size_t b = 0; b < 256; ++b)
        shifted[b] = values[b] < 64 ? std::uint32_t{values[b]} << shift : std::uint32_t{1} << 24;
    return shifted;
}
constexpr auto shifted0 = make_shifted(18);
constexpr auto shifted1 = make_shifted(12);
constexpr auto shifted2 = make_shifted(6);
constexpr auto shifted3 = make_shifted(0);

std::string hex_byte(unsigned char b) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[b >> 4], digits[b & 0x0F]};
}

[[noreturn]] void throw_non_ascii(std::size_t offset, unsigned char b) {
    throw Base64Error("Base64 text holds the non-ASCII byte " + hex_byte(b) + " at offset " +
                      std::to_string(offset));
}

[[noreturn]] void throw_unfinished(int characters, std::size_t group_start) {
    throw Base64Error("Base64 text ends inside a group: " + std::to_string(characters) +
                      " data character" + (characters == 1 ? "" : "s") +
                      " from offset " + std::to_string(group_start) +
                      " on, and no padding ends them");
}

#ifdef BRINMOOR_BASE64_VECTORS
// The six bits of each ASCII byte, 0x80 for a byte outside the alphabet.
constexpr std::array<unsigned char, 128> make_vbmi_values() {
    std::array<unsigned char, 128> table{};
    for (std::size_t b = 0; b < 128; ++b) table[b] = values[b] < 64 ? values[b] : 0x80;
    return table;
}
alignas(64) constexpr auto vbmi_values = make_vbmi_values();

// Where each output byte sits after packing: 16 lanes of four bytes, each
// holding its three bytes in reverse order.
constexpr std::array<unsigned char, 64> make_vbmi_order() {
    std::array<unsigned char, 64> order{};
    for (std::size_t j = 0; j < 48; ++j) order[j] = static_cast<unsigned char>(j / 3 * 4 + 2 - j % 3);
    return order;
}
alignas(64) constexpr auto vbmi_order = make_vbmi_order();

// Character classes from a high and a low nibble table: a byte is an alphabet
// character exactly when its two lookups share no bit. Returns the shared bits
// of a block of 32 bytes (zero when all are valid) and its high nibbles.
__attribute__((target("avx2"))) inline __m256i invalid_bits(__m256i in, __m256i& hi_nibbles) {
    const __m256i lut_lo = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i mask_2f = _mm256_set1_epi8(0x2F);
    hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(in, mask_2f);
    return _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo_nibbles),
                            _mm256_shuffle_epi8(lut_hi, hi_nibbles));
}

// The 24 bytes of a valid block in the low 24 bytes of the result: one lookup
// gives the offset that turns each character into its six bits, then two
// multiply-adds pack them and two shuffles put the bytes in order.
__attribute__((target("avx2"))) inline __m256i decode_block(__m256i in, __m256i hi_nibbles) {
    const __m256i lut_roll = _mm256_setr_epi8(
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i order = _mm256_setr_epi8(
        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i is_slash = _mm256_cmpeq_epi8(in, _mm256_set1_epi8(0x2F));
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
    const __m256i sextets = _mm256_add_epi8(in, roll);
    const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, order),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

// Decodes blocks of 32 alphabet characters into 24 bytes at a time while the
// text holds nothing else; returns how many characters it consumed (a multiple
// of 32), stopping before the first block that holds any other byte. Writes up
// to 8 bytes beyond what it decodes, which the caller's buffer must allow.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* s,
                                                               std::size_t n,
                                                               unsigned char*& o) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i hi_a;
        const __m256i bad = invalid_bits(a, hi_a);
        if (!_mm256_testz_si256(bad, bad)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), decode_block(a, hi_a));
        o += 24;
    }
    return i;
}

// The same with 64 characters into 48 bytes, where the processor can look a
// byte up in a table of 128 (AVX-512 VBMI): one lookup both translates and
// marks bad bytes. Writes up to 16 bytes beyond what it decodes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t decode_blocks_vbmi(
    const unsigned char* s, std::size_t n, unsigned char*& o) {
    const __m512i low_half = _mm512_loadu_si512(vbmi_values.data());
    const __m512i high_half = _mm512_loadu_si512(vbmi_values.data() + 64);
    const __m512i order = _mm512_loadu_si512(vbmi_order.data());
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i in = _mm512_loadu_si512(s + i);
        const __m512i sextets = _mm512_permutex2var_epi8(low_half, in, high_half);
        // A bad byte has its top bit set in the input (non-ASCII) or in the lookup.
        if (_mm512_movepi8_mask(_mm512_or_si512(sextets, in)) != 0) break;
        const __m512i pairs = _mm512_maddubs_epi16(sextets, _mm512_set1_epi32(0x01400140));
        const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        // A two-table permute over the same table: the one-table form trips
        // GCC 12's maybe-uninitialized warning inside its own header.
        _mm512_storeu_si512(o, _mm512_permutex2var_epi8(quads, order, quads));
        o += 48;
    }
    return i;
}

bool has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

bool has_vbmi() {
    static const bool supported = __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi");
    return supported;
}
#endif

}  // namespace

namespace {

// Room for every byte a text of n characters can hold, plus what a vector
// store may write past the end.
std::size_t decoded_capacity(std::size_t n) { return n / 4 * 3 + 32; }

// Decodes text into out, which holds decoded_capacity(text.size()) bytes;
// returns how many it decoded.
std::size_t decode_into(std::string_view text, unsigned char* const out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    unsigned char* o = out;

    int quad = 0;             // data characters read of the current group
    std::uint32_t bits = 0;   // bits of the current group not yet written
    int pads = 0;             // "=" seen since the group's second character
    std::size_t group_start = 0;
    bool ended = false;
    std::size_t i = 0;
#ifdef BRINMOOR_BASE64_VECTORS
    const bool use_vbmi = has_vbmi();
    const bool use_avx2 = has_avx2();
#endif

    while (i < n) {
        if (quad == 0) {
#ifdef BRINMOOR_BASE64_VECTORS
            // The wider blocks first, then a narrower one where they stopped, so
            // only the group with the skipped character is left to the rules.
            if (use_vbmi) i += decode_blocks_vbmi(s + i, n - i, o);
            if (use_avx2) i += decode_blocks_avx2(s + i, n - i, o);
#endif
            while (i + 4 <= n) {
                const std::uint32_t x = shifted0[s[i]] | shifted1[s[i + 1]] |
                                        shifted2[s[i + 2]] | shifted3[s[i + 3]];
                if (x >> 24) break;
                o[0] = static_cast<unsigned char>(x >> 16);
                o[1] = static_cast<unsigned char>(x >> 8);
                o[2] = static_cast<unsigned char>(x);
                o += 3;
                i += 4;
            }
            if (i >= n) break;
        }

        const unsigned char v = values[s[i]];
        if (v == non_ascii) throw_non_ascii(i, s[i]);
        if (v == padding) {
            // Only after two or three characters does padding count; after two
            // it takes a second "=" before any other data character.
            ++i;
            if (quad >= 2 && quad + ++pads >= 4) {
                ended = true;
                break;
            }
            continue;
        }
        if (v == skipped) {
            // A line break is two skipped bytes: take the run at once rather
            // than trying the fast paths again for each.
            do ++i;
            while (i < n && values[s[i]] == skipped);
            continue;
        }

        pads = 0;
        switch (quad) {
            case 0:
                group_start = i;
                bits = v;
                quad = 1;
                break;
            case 1:
                *o++ = static_cast<unsigned char>((bits << 2) | (v >> 4));
                bits = v & 0x0F;
                quad = 2;
                break;
            case 2:
                *o++ = static_cast<unsigned char>((bits << 4) | (v >> 2));
                bits = v & 0x03;
                quad = 3;
                break;
            default:
                *o++ = static_cast<unsigned char>((bits << 6) | v);
                quad = 0;
                break;
        }
        ++i;
    }

    if (ended) {
        // What follows the end of the data is ignored, but it must still be ASCII.
        for (; i < n; ++i)
            if (s[i] >= 0x80) throw_non_ascii(i, s[i]);
    } else if (quad != 0) {
        throw_unfinished(quad, group_start);
    }

    return static_cast<std::size_t>(o - out);
}

}  // namespace

std::string decode_base64(std::string_view text) {
    std::string out(decoded_capacity(text.size()), '\0');
    out.resize(decode_into(text, reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

DecodedBytes decode_base64_bytes(std::string_view text) {
    DecodedBytes bytes;
    bytes.data = std::make_unique_for_overwrite<char[]>(decoded_capacity(text.size()));
    bytes.size = decode_into(text, reinterpret_cast<unsigned char*>(bytes.data.get()));
    return bytes;
}

namespace {

// The two characters of every 12 bits, so that three bytes take two lookups.
constexpr auto character_pairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        pairs[2 * v] = alphabet[v >> 6];
        pairs[2 * v + 1] = alphabet[v & 63];
    }
    return pairs;
}();

}  // namespace

void encode_base64_into(char* o, std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const std::uint32_t group =
            std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        const char* high = &character_pairs[2 * (group >> 12)];
        const char* low = &character_pairs[2 * (group & 0xFFF)];
        o[0] = high[0];
        o[1] = high[1];
        o[2] = low[0];
        o[3] = low[1];
    }
    // The last one or two bytes: their characters, then "=".
    if (const std::size_t rest = n - i; rest > 0) {
        std::uint32_t group = std::uint32_t{in[i]} << 16;
        if (rest == 2) group |= std::uint32_t{in[i + 1]} << 8;
        for (std::size_t k = 0; k < 4; ++k)
            o[k] = k <= rest ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
}

std::string encode_base64(std::string_view bytes) {
    std::string out(encoded_base64_size(bytes.size()), '\0');
    encode_base64_into(out.data(), bytes);
    return out;
}

}  // namespace brinmoor
