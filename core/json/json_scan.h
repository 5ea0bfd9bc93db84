#pragma once
// The lexical pieces of the JSON reader that the writer and the tests use too:
// the scan over the plain bytes of a string and the number grammar.

#include <cstddef>
#include <string_view>

// SSE2 belongs to every x86-64 target; GCC and Clang say so with __SSE2__,
// MSVC only with _M_X64.
#if defined(__SSE2__) || defined(_M_X64)
#define BRINMOOR_JSON_SSE2 1
#endif

namespace brinmoor::json::scan {

// The first byte in [p, end) that ends a plain run inside a string: a double
// quote, a backslash, a control character (below 0x20) or any byte of a
// non-ASCII character (0x80 and up); end when there is none. The portable path,
// one byte at a time.
const char* plain_run_end_scalar(const char* p, const char* end);

#ifdef BRINMOOR_JSON_SSE2
// The same scan sixteen bytes at a time.
const char* plain_run_end_sse2(const char* p, const char* end);
#endif

// The fastest of the two that the target has.
#ifdef BRINMOOR_JSON_SSE2
inline const char* plain_run_end(const char* p, const char* end) { return plain_run_end_sse2(p, end); }
#else
inline const char* plain_run_end(const char* p, const char* end) { return plain_run_end_scalar(p, end); }
#endif

// Length of the well-formed UTF-8 character that starts with the non-ASCII byte
// at p, or 0. Surrogates (ED A0..BF) are refused as valid UTF-8 refuses them.
inline std::size_t utf8_length(const char* p, const char* end) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return static_cast<std::size_t>(end - p) > i && byte(i) >= lo && byte(i) <= hi;
    };
    unsigned c = byte(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

enum class NumberError {
    None,
    NoIntegerDigit,   // "-" or "-x"
    LeadingZero,      // "01", "-00"
    NoFractionDigit,  // "1." or "1.e5"
    NoExponentDigit,  // "1e", "1e+"
};

struct NumberScan {
    const char* end;  // one past the number, or the offending byte on error
    NumberError error;
    bool integer;  // no fraction and no exponent
};

// Scans a JSON number that starts at p (a minus sign or a digit, p < end).
// Stops at the first byte that cannot continue the number; never reads past end.
NumberScan number(const char* p, const char* end);

// True when the whole text is one JSON number (not the constants NaN/Infinity).
bool is_number_text(std::string_view text);

}  // namespace brinmoor::json::scan
