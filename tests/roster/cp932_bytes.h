/*
 * Converts in two ICU steps, UTF-8 to UTF-16 and then to CP932, and throws std::runtime_error when
 * either fails.
 */
#pragma once
// UTF-8 text as Excel on a Japanese Windows saves it, CP932, made with ICU
// apart from the reader under test.

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace brinmoor::test_support {

inline std::string cp932_bytes(std::string_view utf8) {
    UErrorCode err = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes; one more fits the terminator.
    std::u16string utf16(utf8.size() + 1, u'\0');
    int32_t units = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &units,
                  utf8.data(), static_cast<int32_t>(utf8.size()), &err);
    if (U_FAILURE(err)) throw std::runtime_error("not UTF-8");
    UConverter* converter = ucnv_open("windows-31j", &err);
    // Without STOP, ICU would substitute a character CP932 lacks. ICU calls do nothing once err
    // holds a failure, so one check after the close covers all three.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::string out(utf8.size() * 2 + 4, '\0');
    const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                           reinterpret_cast<const UChar*>(utf16.data()), units, &err);
    ucnv_close(converter);
    if (U_FAILURE(err)) throw std::runtime_error("not in CP932");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace brinmoor::test_support
