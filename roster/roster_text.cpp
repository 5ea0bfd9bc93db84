#include "roster/roster_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <memory>

#include "core/text/utf8_text.h"

namespace brinmoor::roster {
namespace {

// ICU's name of Windows' code page 932; "windows-31j" and "cp932" are its aliases.
constexpr const char* cp932_converter = "ibm-943_P15A-2003";

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

[[noreturn]] void not_text(std::string_view bytes, std::size_t offset, const std::string& why) {
    throw RosterError("テキストのファイルではありません（" + std::to_string(line_of(bytes, offset)) +
                      " 行目: " + why + "）");
}

// UTF-16, as Excel's 「Unicode テキスト」 and some HR systems' exports write
// it: a byte order mark, or, without one, the NULs of ASCII text's high bytes
// all on one side of each pair.
bool looks_like_utf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    const std::string_view sample =
        bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024) & ~std::size_t{1});
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i)
        if (sample[i] == '\0') ++(i % 2 == 0 ? even : odd);
    return sample.size() >= 2 && (even == 0) != (odd == 0) && 4 * (even + odd) >= sample.size();
}

}  // namespace

std::size_t line_of(std::string_view bytes, std::size_t offset) {
    const auto before = bytes.substr(0, std::min(offset, bytes.size()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

std::string cp932_to_utf8(std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(cp932_converter, &err));
    if (U_FAILURE(err))
        throw RosterError(std::string("CP932 の変換表を開けません: ") + u_errorName(err));
    // A byte sequence that CP932 does not hold stops the conversion rather
    // than becoming a replacement character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    UChar buffer[16 * 1024];
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    char16_t high = 0;  // a high surrogate whose pair is still to come
    for (;;) {
        UChar* target = buffer;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, buffer + std::size(buffer), &source, end, nullptr,
                       true, &err);
        for (const UChar* u = buffer; u != target; ++u) {
            // ICU's table swaps three control characters as IBM's code pages
            // do: DEL comes out as U+001A. Windows keeps it DEL, and the two
            // bytes that give U+001C and U+007F are refused before this.
            const char16_t c = *u == 0x1A ? char16_t{0x7F} : static_cast<char16_t>(*u);
            if (high != 0 && c >= 0xDC00 && c <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (c - 0xDC00));
                high = 0;
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                high = c;
            } else {
                append_utf8(out, c);
            }
        }
        if (err == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(err))
            not_text(bytes, static_cast<std::size_t>(source - bytes.data()) - 1,
                     "UTF-8 でも CP932（Shift_JIS）でもない文字があります");
        return out;
    }
}

RosterText roster_text(std::string_view bytes) {
    if (bytes.size() > max_roster_bytes)
        throw RosterError("ファイルが大きすぎます（" + std::to_string(max_roster_bytes >> 30) +
                          " GiB まで）");
    if (looks_like_utf16(bytes))
        throw RosterError(
            "UTF-16 のファイルです。Excel で「CSV UTF-8」または「CSV (コンマ区切り)」として保存し直してください");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') continue;
        not_text(bytes, i, b == 0 ? std::string("NUL バイトがあります")
                                  : "制御文字 0x" + std::string{"0123456789ABCDEF"[b >> 4]} +
                                        "0123456789ABCDEF"[b & 15] + " があります");
    }
    RosterText result;
    std::string_view body = bytes;
    const bool bom = body.starts_with("\xEF\xBB\xBF");
    if (bom) body.remove_prefix(3);
    const std::size_t bad = first_invalid_utf8(body);
    if (bad == std::string_view::npos) {
        result.text = body;
        result.encoding = bom ? Encoding::Utf8WithBom : Encoding::Utf8;
        return result;
    }
    if (bom) not_text(bytes, bad + 3, "UTF-8 の BOM の後に UTF-8 でない文字があります");
    result.text = cp932_to_utf8(bytes);
    result.encoding = Encoding::Cp932;
    return result;
}

}  // namespace brinmoor::roster
