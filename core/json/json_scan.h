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
