#pragma once
// The pieces of a table cell's text that the column rules and the printed form
// of arrays share.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace brinmoor {

// An integer's decimal digits as written, any length; "-0" is the integer 0.
std::string_view integer_digits(const json::Number& number);

// The nearest double to a number of any form; the integer -0 is 0.0.
double number_value(const json::Number& number);

// The floating form of a number in the table: the shortest text that reads back
// to the same double, with ".0" or an exponent as the table writes it.
std::string floating_form(double value);

// Writes the floating form of value (see floating_form) into out, which holds at
// least floating_chars_max bytes, and returns its length.
inline constexpr std::size_t floating_chars_max = 32;
std::size_t floating_chars(char* out, double value);

// The same for number_value(number), read from the number's own text where
// that is both exact and quicker. Writes at most floating_chars_max bytes.
std::size_t number_floating_chars(char* out, const json::Number& number);

// Appends the printed form of value (as an array element shows it: 'text', 12,
// 3.5, True, None, nan, [..], {'k': v}) to out. Throws std::runtime_error when
// a text in it is not UTF-8 (an unpaired surrogate is printed as its escape).
void append_printed(std::string& out, const json::Value& value);

// The printed form of an array as a table cell shows it: ['x', 'y'], any value
// alike ('x', 12, True, None, {'k': v}). Characters that cannot be printed are
// escaped, an unpaired surrogate included, so the result is always UTF-8. Throws
// std::runtime_error for a text that is not UTF-8 at all.
std::string printed_form(const json::Value& value);

}  // namespace brinmoor
