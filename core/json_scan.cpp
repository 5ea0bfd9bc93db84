/*
 * Finds where a JSON number, or a run of string bytes needing no special handling, stops, without
 * building a value. The scanners walk from p up to but not including end and return a position in
 * that range, so a caller can carry on from there. The SSE2 run scanner tests whole blocks and
 * leaves the remainder to the scalar one; both must stop at the same byte. The number scanner also
 * reports the first grammar error it meets.
 */
#include "json_scan.h"

#include <bit>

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
const char* plain_run_end_sse2(const char* p, const char* end) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 32) {
        // Two blocks per round keep the loads ahead of the compares on long strings.
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        // The compare is signed: bytes from 0x80 up count as negative, so one test
        // finds control characters and non-ASCII bytes alike.
        __m128i sa = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(a, backslash)),
                                  _mm_cmplt_epi8(a, space));
        __m128i sb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash)),
                                  _mm_cmplt_epi8(b, space));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(sa)) |
                    (static_cast<unsigned>(_mm_movemask_epi8(sb)) << 16);
        // Bit n stands for byte p + n, so the lowest set bit marks the first stop: a quote at p +
        // 18 sets bit 2 of the second block, which the shift makes bit 18.
        if (mask != 0) return p + std::countr_zero(mask);
        p += 32;
    }
    if (end - p >= 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i sa = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(a, backslash)),
                                  _mm_cmplt_epi8(a, space));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(sa));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    // Fewer than 16 bytes remain, too few for a load that stays before end.
    return plain_run_end_scalar(p, end);
}
#endif

const char* plain_run_end(const char* p, const char* end) {
#ifdef BRINMOOR_JSON_SSE2
    return plain_run_end_sse2(p, end);
#else
    return plain_run_end_scalar(p, end);
#endif
}

// Needs at least one character, since the sign is read before any check against end. Stops at the
// first character that cannot continue the number, leaving what follows to the caller.
NumberScan number(const char* p, const char* end) {
    if (*p == '-') ++p;
    if (p == end || !is_digit(*p)) return {p, NumberError::NoIntegerDigit, true};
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
        // An exponent clears the flag whatever the value, so 1e2 does not count as an integer.
        integer = false;
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return {p, NumberError::NoExponentDigit, false};
        p = skip_digits(p, end);
    }
    return {p, NumberError::None, integer};
}

bool is_number_text(std::string_view text) {
    if (text.empty() || !(text[0] == '-' || is_digit(text[0]))) return false;
    const char* end = text.data() + text.size();
    NumberScan s = number(text.data(), end);
    // A valid prefix scans without error, so it is the end test that rejects 12x.
    return s.error == NumberError::None && s.end == end;
}

}  // namespace brinmoor::json::scan
