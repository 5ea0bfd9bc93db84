#pragma once
// How the review tells two names or two userIds apart: names the way a
// person reads them, userIds exactly but for the leading zeros a spreadsheet
// drops.

#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::review {

// The name in Unicode NFKC with every blank removed (ASCII blanks and the
// ideographic space U+3000 among them), so that "山田　太郎", "山田 太郎" and
// "山田太郎" fold alike, and so do full-width and half-width forms. Text that
// is not UTF-8 is folded as it is, byte for byte.
[[nodiscard]] std::string folded_name(std::string_view name);

// A userId of digits only, with at least one leading zero: its digits from
// the first that is not a zero ("001001" gives "1001", "000" gives "0");
// empty for any other userId.
[[nodiscard]] std::string without_leading_zeros(std::string_view user_id);

// Whether the userId is digits only and starts with a digit other than zero
// (or is "0"): the form a spreadsheet leaves of a number.
[[nodiscard]] bool plain_number(std::string_view user_id);

// The userId as a typist or a spreadsheet meant it: blanks around it (ASCII,
// tab, the ideographic space U+3000) dropped and full-width digits made
// ASCII ("　０５１ " gives "051"). Anything else stays as it is.
[[nodiscard]] std::string plain_user_id(std::string_view user_id);

// A number as Excel shows one it cannot hold in its column: "1.23457E+11".
struct ExponentForm {
    std::string digits;  // the mantissa's significant digits: "123457"
    unsigned exponent = 0;
};

// The exponent form of a userId (after plain_user_id), none for any other.
[[nodiscard]] std::optional<ExponentForm> exponent_form(std::string_view user_id);

// Whether a userId of digits is a number that Excel shows in that form:
// its digits rounded half up to as many as the form keeps.
[[nodiscard]] bool shown_as(std::string_view digits, const ExponentForm& form);

}  // namespace brinmoor::review
