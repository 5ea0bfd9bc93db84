/*
 * Brings names and userIds into forms that can be compared for equality, with ICU for the names
 * and byte tests for the userIds. No function keeps state. The userId functions build on one
 * another: plain_user_id cleans the text, exponent_form parses the cleaned text, and shown_as
 * tests a string of digits against the parsed form. Text that does not have the wanted form gives
 * an empty string, nullopt or false rather than an error.
 */
#include "review/name_fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace brinmoor::review {

namespace {

// False for empty text, which is what lets the callers use front() right after it.
bool digits_only(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string folded_name(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // ICU gives U+FFFD for bytes that are not UTF-8: such a name is compared as its bytes.
    if (U_FAILURE(status) || text.indexOf(static_cast<char16_t>(0xFFFD)) >= 0) {
        std::string out;
        // In bytes that cannot be read as UTF-8 only the ASCII space and tab are recognised as
        // blanks.
        for (const char c : name)
            if (c != ' ' && c != '\t') out += c;
        return out;
    }
    // Normalizing comes before the blanks are dropped: NFKC turns the full-width "Ａ" into "A" and
    // U+3000 into an ordinary space, which the loop then removes.
    icu::UnicodeString normal = nfkc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < normal.length();) {
        const UChar32 c = normal.char32At(i);
        // A character outside the Basic Multilingual Plane takes two UTF-16 units, so the step
        // follows the character's length.
        i += U16_LENGTH(c);
        // U+200B and U+FEFF are invisible but lack the Unicode White_Space property, so they are
        // named separately.
        if (u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF) continue;
        kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string without_leading_zeros(std::string_view user_id) {
    if (!digits_only(user_id) || user_id.front() != '0') return {};
    const std::size_t first = user_id.find_first_not_of('0');
    return std::string(first == std::string_view::npos ? std::string_view("0")
                                                       : user_id.substr(first));
}

bool plain_number(std::string_view user_id) {
    return digits_only(user_id) && (user_id.front() != '0' || user_id.size() == 1);
}

std::string plain_user_id(std::string_view user_id) {
    constexpr std::string_view ideographic_space = "\xE3\x80\x80";
    const auto blank_at_start = [&](std::string_view t) {
        if (t.starts_with(' ') || t.starts_with('\t')) return std::size_t{1};
        return t.starts_with(ideographic_space) ? ideographic_space.size() : 0;
    };
    const auto blank_at_end = [&](std::string_view t) {
        if (t.ends_with(' ') || t.ends_with('\t')) return std::size_t{1};
        return t.ends_with(ideographic_space) ? ideographic_space.size() : 0;
    };
    while (const std::size_t n = blank_at_start(user_id)) user_id.remove_prefix(n);
    while (const std::size_t n = blank_at_end(user_id)) user_id.remove_suffix(n);
    // Full-width digits are U+FF10..U+FF19: EF BC 90..99.
    std::string plain;
    plain.reserve(user_id.size());
    for (std::size_t i = 0; i < user_id.size(); ++i) {
        // The bound keeps all three bytes inside the text. EF BC 95 becomes "5"; the step of 2 and
        // the loop's own increment together pass the three bytes.
        if (i + 2 < user_id.size() && user_id[i] == '\xEF' && user_id[i + 1] == '\xBC' &&
            static_cast<unsigned char>(user_id[i + 2]) >= 0x90 &&
            static_cast<unsigned char>(user_id[i + 2]) <= 0x99) {
            plain += static_cast<char>('0' + (static_cast<unsigned char>(user_id[i + 2]) - 0x90));
            i += 2;
            continue;
        }
        plain += user_id[i];
    }
    return plain;
}

std::optional<ExponentForm> exponent_form(std::string_view user_id) {
    // d[.ddd]E+dd, as Excel writes it in the General format.
    const std::size_t e = user_id.find_first_of("Ee");
    // An "E" in first place would leave the mantissa empty, and front() below needs a character.
    if (e == std::string_view::npos || e == 0) return std::nullopt;
    std::string_view mantissa = user_id.substr(0, e), exponent = user_id.substr(e + 1);
    if (!exponent.starts_with('+')) return std::nullopt;
    exponent.remove_prefix(1);
    // At most three digits, so the exponent is 999 or less and the sum below cannot overflow.
    if (!digits_only(exponent) || exponent.size() > 3) return std::nullopt;
    ExponentForm form;
    form.digits += mantissa.front();
    if (mantissa.size() > 1) {
        // After the first character there must be a point and at least one digit: "1.5" passes,
        // "1." and "12" do not.
        if (mantissa[1] != '.' || mantissa.size() == 2 || !digits_only(mantissa.substr(2)))
            return std::nullopt;
        form.digits += mantissa.substr(2);
    }
    if (!digits_only(form.digits.substr(0, 1)) || form.digits.front() == '0') return std::nullopt;
    for (const char c : exponent) form.exponent = form.exponent * 10 + unsigned(c - '0');
    // The number has to be whole. "1.23E+1" is 12.3: its three digits need an exponent of at least
    // 2, so it is refused.
    if (form.exponent + 1 < form.digits.size()) return std::nullopt;
    return form;
}

bool shown_as(std::string_view digits, const ExponentForm& form) {
    // A number shown by a spreadsheet has lost its leading zeros, so a userId that starts with one
    // cannot be what the form shows.
    if (!digits_only(digits) || digits.front() == '0') return false;
    const std::size_t kept = form.digits.size();
    if (digits.size() < kept) return false;
    std::string rounded(digits.substr(0, kept));
    // A number of n digits has the exponent n - 1. For 123456789012 and six kept digits, the
    // exponent is 11, and the seventh digit, 7, rounds 123456 up to 123457.
    std::size_t exponent = digits.size() - 1;
    if (digits.size() > kept && digits[kept] >= '5') {
        std::size_t i = kept;
        while (i > 0 && rounded[i - 1] == '9') rounded[--i] = '0';
        // The carry ran through all the digits. With one digit kept, 96 rounds from "9" to "0",
        // becomes "10", is cut back to "1", and its exponent goes from 1 to 2, which matches
        // "1E+2".
        if (i == 0) {
            rounded.insert(rounded.begin(), '1');
            rounded.pop_back();
            ++exponent;
        } else {
            ++rounded[i - 1];
        }
    }
    // Excel drops the trailing zeros of the mantissa.
    while (rounded.size() > 1 && rounded.back() == '0') rounded.pop_back();
    // The form's digits lose their trailing zeros as well, so "1.20E+5" and "1.2E+5" compare
    // alike.
    std::string shown = form.digits;
    while (shown.size() > 1 && shown.back() == '0') shown.pop_back();
    return exponent == form.exponent && rounded == shown;
}

}  // namespace brinmoor::review
