/*
 * Formats a double as the shortest text that reads back as the same value. The digits and exponent
 * of the scientific form are taken apart, then laid out in fixed form for exponents from -4 to 15
 * and in scientific form otherwise. Fixed text always has a decimal point, as in "5.0", and
 * negative zero keeps its sign.
 */
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "person_table.h"

namespace brinmoor {

std::string floating_form(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits in scientific form ("-1.2345e+07"), then laid out
    // again: to_chars alone would pick fixed or scientific by length, not magnitude.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars takes a minus sign but no plus sign.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    if (value == 0 || (exponent >= -4 && exponent < 16)) {
        if (exponent < 0) {
            out += "0.";
            // For 1.2e-04 this adds three zeros, giving "0.00012".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // Digits before the point: 12345 with exponent 7 needs 8 and becomes "12345000.0";
            // with exponent 2 it needs 3 and becomes "123.45".
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, whole);
                out += '.';
                out.append(digits, whole);
            }
        }
        return out;
    }

    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits: "1e-07", but "1e+100".
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

}  // namespace brinmoor
