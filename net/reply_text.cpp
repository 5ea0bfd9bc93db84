/*
 * Turns a reply body into UTF-8 text, choosing the charset from the Content-Type before looking at
 * the bytes. The work ends in the UTF-8 check and repair, the Latin-1 reader or ICU. Apart from
 * the usual spellings of UTF-8, a charset name goes through net::canonical_charset first, because
 * in_charset picks the converter by comparing exact canonical names.
 */
#include "net/reply_text.h"

#include <optional>

#include "core/text/utf8_text.h"
#include "net/icu_charset.h"

namespace brinmoor {
namespace {

constexpr std::string_view blanks = " \t";
// Quotes go as well, so charset="gbk" gives gbk.
constexpr std::string_view blanks_and_quotes = " \t\"'";

std::string_view trim(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    // Without this, text made only of chars would call substr with npos, which throws.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The value of the last charset parameter, or nothing when there is none.
std::optional<std::string> charset_parameter(std::string_view content_type) {
    std::optional<std::string> charset;
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const auto end = content_type.find(';', start + 1);
        const auto param = content_type.substr(start + 1, end == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : end - start - 1);
        const auto eq = param.find('=');
        if (eq != std::string_view::npos &&
            equals_ignoring_case(trim(param.substr(0, eq), blanks_and_quotes), "charset")) {
            // A later match overwrites an earlier one: "text/html; charset=gbk; charset=utf-8"
            // gives utf-8. An empty value is stored too, so "charset=" leads to the UTF-8 reading
            // of an unknown name and not to detection.
            charset = std::string(trim(param.substr(eq + 1), blanks_and_quotes));
        }
        // After the last parameter end is npos, which ends the loop.
        start = end;
    }
    return charset;
}

std::string_view media_type(std::string_view content_type) {
    return trim(content_type.substr(0, content_type.find(';')), blanks);
}

// Valid UTF-8 passes through untouched; only bad bytes cost a copy.
std::string as_utf8(std::string body) {
    if (first_invalid_utf8(body) == std::string_view::npos) return body;
    return repair_utf8(body);
}

std::string in_charset(const std::string& canonical, std::string body) {
    if (canonical == "UTF-8") return as_utf8(std::move(body));
    if (canonical == "ISO-8859-1") return latin1_to_utf8(body);
    return net::icu_to_utf8(canonical, body);
}

std::string in_named_charset(const std::string& name, std::string body) {
    // The usual spellings skip opening a converter just to learn its name.
    if (equals_ignoring_case(name, "utf-8") || equals_ignoring_case(name, "utf8")) {
        return as_utf8(std::move(body));
    }
    const auto canonical = net::canonical_charset(name);
    if (!canonical) return as_utf8(std::move(body));
    return in_charset(*canonical, std::move(body));
}

std::string in_detected_charset(std::string body) {
    // ASCII and UTF-8 are recognised here, whatever ICU's detector would rank
    // above them for short texts.
    if (first_invalid_utf8(body) == std::string_view::npos) return body;
    const auto detected = net::detect_charset(body);
    // If ICU has no converter for the detected name, the body is repaired as UTF-8, as when
    // nothing is detected.
    const auto canonical = detected ? net::canonical_charset(*detected) : std::nullopt;
    if (!canonical) return repair_utf8(body);
    return in_charset(*canonical, std::move(body));
}

}  // namespace

std::string decode_reply_text(std::string_view content_type, std::string body) {
    if (const auto charset = charset_parameter(content_type)) {
        return in_named_charset(*charset, std::move(body));
    }
    const auto media = media_type(content_type);
    // The test for "text" comes first, so text/json without a charset reads as ISO-8859-1, not as
    // JSON's UTF-8.
    if (media.find("text") != std::string_view::npos) return latin1_to_utf8(body);
    if (media.find("application/json") != std::string_view::npos) return as_utf8(std::move(body));
    return in_detected_charset(std::move(body));
}

}  // namespace brinmoor
