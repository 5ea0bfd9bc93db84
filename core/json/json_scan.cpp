/*
 * Finds where the plain part of a JSON string ends and checks text against the JSON number
 * grammar. The SSE2 string scan hands its last bytes, fewer than sixteen, to the byte-by-byte one,
 * so both give the same answer. The number scan walks sign, integer part, fraction and exponent
 * once, converts nothing, and reports where it stopped and why; the whole-text check builds on it.
 */
#include "core/json/json_scan.h"

#include <bit>
#include <cstdint>

#ifdef BRINMOOR_JSON_SSE2
#include <emmintrin.h>
#endif

namespace brinmoor::json::scan {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p, const char* end) {
    while (p != end && is_digit(*p)) ++p;
    return p;
}

}  // namespace

const char* plain_run_end_scalar(const char* p, const char* end) {
    for (; p != end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    return end;
}

#ifdef BRINMOOR_JSON_SSE2
namespace {

// 0xFF in each byte that ends a plain run. The compare with 0x20 is signed:
// bytes from 0x80 up count as negative, so one test finds control characters
// and non-ASCII bytes alike.
__m128i special_bytes(__m128i block) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                        _mm_cmplt_epi8(block, space));
}

// Must be the unaligned load, since p can point anywhere inside a string.
__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i stands for byte i of the block, so the lowest set bit is the earliest special byte.
unsigned mask_of(__m128i special) { return static_cast<unsigned>(_mm_movemask_epi8(special)); }

}  // namespace

const char* plain_run_end_sse2(const char* p, const char* end) {
    // Most strings are short: look at one block before going wide.
    if (end - p >= 16) {
        if (unsigned m = mask_of(special_bytes(load(p)))) return p + std::countr_zero(m);
        p += 16;
    }
    // Long runs: four blocks per round with a single test, then find the byte.
    while (end - p >= 64) {
        __m128i a = special_bytes(load(p));
        __m128i b = special_bytes(load(p + 16));
        __m128i c = special_bytes(load(p + 32));
        __m128i d = special_bytes(load(p + 48));
        if (mask_of(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            // Each mask takes 16 bits of m and is widened first, because a 32-bit unsigned cannot
            // be shifted by 32 or 48. A quote at byte 37 sets bit 5 of c's mask, hence bit 37 of
            // m.
            std::uint64_t m = mask_of(a) | std::uint64_t{mask_of(b)} << 16 | std::uint64_t{mask_of(c)} << 32 |
                              std::uint64_t{mask_of(d)} << 48;
            return p + std::countr_zero(m);
        }
        p += 64;
    }
    while (end - p >= 16) {
        if (unsigned m = mask_of(special_bytes(load(p)))) return p + std::countr_zero(m);
        p += 16;
    }
    return plain_run_end_scalar(p, end);
}
#endif

NumberScan number(const char* p, const char* end) {
    if (*p == '-') ++p;
    if (p == end || !is_digit(*p)) return {p, NumberError::NoIntegerDigit, true};
    // A leading zero is the whole integer part: "0.5" goes on to the fraction, while "01" stops at
    // the 1.
    if (*p == '0') {
        ++p;
        if (p != end && is_digit(*p)) return {p, NumberError::LeadingZero, true};
    } else {
        p = skip_digits(p, end);
    }
    bool integer = true;
    if (p != end && *p == '.') {
        integer = false;
        ++p;
        if (p == end || !is_digit(*p)) return {p, NumberError::NoFractionDigit, false};
        p = skip_digits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return {p, NumberError::NoExponentDigit, false};
        p = skip_digits(p, end);
    }
    return {p, NumberError::None, integer};
}

bool is_number_text(std::string_view text) {
    // number() reads its first byte unchecked, so empty text has to be turned away here.
    if (text.empty() || !(text[0] == '-' || is_digit(text[0]))) return false;
    const char* end = text.data() + text.size();
    NumberScan s = number(text.data(), end);
    // A scan can succeed on a prefix: "1 2" gives no error but stops at the space, so the end must
    // match too.
    return s.error == NumberError::None && s.end == end;
}

}  // namespace brinmoor::json::scan
