#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/table/cell_text.h"

namespace brinmoor {
namespace {

// A finite double's shortest round-trip digits: d[0].d[1]d[2]... times 10 to
// the exponent; zero is the single digit 0 with exponent 0.
struct Shortest {
    bool negative = false;
    char digits[20];
    std::size_t count = 0;
    int exponent = 0;
};

Shortest shortest_of(double value) {
    Shortest s;
    s.negative = std::signbit(value);
    char sci[32];
    const char* end =
        std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(sci), end, 'e');
    for (const char* q = sci; q < e; ++q)
        if (*q != '.') s.digits[s.count++] = *q;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, s.exponent);
    return s;
}

// The shortest digits straight from a number's text when it has at most 15
// significant digits and a moderate exponent: every such decimal comes back
// from its nearest double unchanged, and no shorter text reaches that double,
// so its own digits are the shortest. Returns false for anything else.
bool shortest_from_text(const json::Number& number, Shortest& s) {
    constexpr std::size_t max_digits = 15;
    const std::string_view t = number.text;
    std::size_t i = 0;
    s = Shortest{};
    if (i < t.size() && t[i] == '-') {
        s.negative = true;
        ++i;
    }

    bool seen = false;          // a digit other than 0 so far
    std::size_t zeros = 0;      // zeros after the last digit kept
    long integer_places = 0;    // integer digits from the first significant one
    long leading_fraction = 0;  // zeros after the point before the first significant
    const auto take = [&](char c) {
        if (c == '0') {
            if (seen) ++zeros;
            return true;
        }
        if (s.count + zeros + 1 > max_digits) return false;
        std::fill_n(s.digits + s.count, zeros, '0');
        s.count += zeros;
        zeros = 0;
        s.digits[s.count++] = c;
        seen = true;
        return true;
    };

    const std::size_t int_start = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (!take(t[i])) return false;
        if (seen) ++integer_places;
    }
    if (i == int_start) return false;
    if (i < t.size() && t[i] == '.') {
        const std::size_t frac_start = ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            if (!seen && t[i] == '0') ++leading_fraction;
            if (!take(t[i])) return false;
        }
        if (i == frac_start) return false;
    }
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
        const std::size_t exp_start = i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            exponent = exponent * 10 + (t[i] - '0');
            if (exponent > 100000) return false;
        }
        if (i == exp_start) return false;
        if (minus) exponent = -exponent;
    }
    if (i != t.size()) return false;

    if (!seen) {
        // Zero keeps its sign, except the integer zero, which has none.
        if (number.is_integer()) s.negative = false;
        s.digits[0] = '0';
        s.count = 1;
        s.exponent = 0;
        return true;
    }
    const long scientific =
        (integer_places > 0 ? integer_places - 1 : -(leading_fraction + 1)) + exponent;
    // Far from the limits of double, where 15 digits always survive the trip.
    if (scientific < -300 || scientific > 300) return false;
    s.exponent = static_cast<int>(scientific);
    return true;
}

std::size_t lay_out(char* out, const Shortest& s) {
    char* p = out;
    if (s.negative) *p++ = '-';
    const char* digits = s.digits;
    const std::size_t n = s.count;
    const int exponent = s.exponent;

    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            *p++ = '0';
            *p++ = '.';
            p = std::fill_n(p, -exponent - 1, '0');
            p = std::copy(digits, digits + n, p);
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (n <= whole) {
                p = std::copy(digits, digits + n, p);
                p = std::fill_n(p, whole - n, '0');
                *p++ = '.';
                *p++ = '0';
            } else {
                p = std::copy(digits, digits + whole, p);
                *p++ = '.';
                p = std::copy(digits + whole, digits + n, p);
            }
        }
        return static_cast<std::size_t>(p - out);
    }

    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        p = std::copy(digits + 1, digits + n, p);
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *p++ = '0';
    p = std::to_chars(p, p + 4, magnitude).ptr;
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t floating_chars(char* out, double value) {
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    if (std::isinf(value)) {
        const char* text = value < 0 ? "-inf" : "inf";
        const std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return n;
    }
    return lay_out(out, shortest_of(value));
}

std::size_t number_floating_chars(char* out, const json::Number& number) {
    Shortest s;
    if ((number.form == json::Number::Form::Integer ||
         number.form == json::Number::Form::Decimal) &&
        shortest_from_text(number, s))
        return lay_out(out, s);
    return floating_chars(out, number_value(number));
}

std::string floating_form(double value) {
    char buf[floating_chars_max];
    return std::string(buf, floating_chars(buf, value));
}

}  // namespace brinmoor
