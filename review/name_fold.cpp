#include "review/name_fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace brinmoor::review {

namespace {

bool digits_only(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string folded_name(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // ICU gives U+FFFD for bytes that are not UTF-8: such a name is compared as its bytes.
    if (U_FAILURE(status) || text.indexOf(static_cast<char16_t>(0xFFFD)) >= 0) {
        std::string out;
        for (const char c : name)
            if (c != ' ' && c != '\t') out += c;
        return out;
    }
    icu::UnicodeString normal = nfkc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < normal.length();) {
        const UChar32 c = normal.char32At(i);
        i += U16_LENGTH(c);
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
    return std::string(first == std::string_view::npos ? std::string_view("0") : user_id.substr(first));
}

bool plain_number(std::string_view user_id) {
    return digits_only(user_id) && (user_id.front() != '0' || user_id.size() == 1);
}

}  // namespace brinmoor::review
