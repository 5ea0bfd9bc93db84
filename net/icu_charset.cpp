/*
 * Converts bytes of a given charset to UTF-8 through ICU, finds ICU's own name for a charset, and
 * guesses the charset of unlabelled bytes. Text goes by way of UTF-16: one ICU call decodes it, a
 * second encodes it as UTF-8. Converters and detectors live for a single call, so no state is kept
 * between calls. The lookups answer an ICU failure with nothing, while the conversion throws
 * std::runtime_error.
 */
#include "net/icu_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace brinmoor::net {
namespace {

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

struct DetectorDeleter {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// ICU's own substitution callback writes U+001A instead of U+FFFD for single
// bad bytes in some codepages; every bad sequence is to read as U+FFFD.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* err) {
    // Reasons above UCNV_IRREGULAR announce a reset, close or clone of the converter; there are no
    // bad bytes to replace then.
    if (reason > UCNV_IRREGULAR) return;
    // ICU calls in with *err already set to the conversion error; clearing it lets the conversion
    // go on after the bad bytes.
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

Converter open_converter(const std::string& name) {
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(name.c_str(), &err));
    if (U_FAILURE(err)) return nullptr;
    return c;
}

[[noreturn]] void icu_failed(const char* what, UErrorCode err) {
    throw std::runtime_error(std::string(what) + ": " + u_errorName(err));
}

}  // namespace

std::optional<std::string> canonical_charset(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const Converter c = open_converter(name);
    if (!c) return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(c.get(), &err);
    if (U_FAILURE(err) || canonical == nullptr) return std::nullopt;
    return std::string(canonical);
}

std::string icu_to_utf8(const std::string& canonical, std::string_view bytes) {
    const Converter c = open_converter(canonical);
    if (!c) throw std::runtime_error("no converter for the charset " + canonical);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), substitute_replacement, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) icu_failed("cannot set up the converter", err);

    const auto length = static_cast<int32_t>(bytes.size());
    // One UTF-16 unit per byte plus 16 is a first guess: 100 bytes get 116 units. Text that yields
    // more overflows it, and the loop goes round again.
    std::u16string utf16(bytes.size() + 16, u'\0');
    for (;;) {
        err = U_ZERO_ERROR;
        const int32_t produced = ucnv_toUChars(c.get(), reinterpret_cast<UChar*>(utf16.data()),
                                               static_cast<int32_t>(utf16.size()), bytes.data(),
                                               length, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the full length needed, so the second pass has room for the
            // text and its terminating NUL.
            utf16.assign(static_cast<std::size_t>(produced) + 1, u'\0');
            ucnv_resetToUnicode(c.get());
            continue;
        }
        if (U_FAILURE(err)) icu_failed(("cannot read the text as " + canonical).c_str(), err);
        utf16.resize(static_cast<std::size_t>(produced));
        break;
    }

    // A UTF-16 unit needs at most 3 bytes: U+20AC takes 3, a surrogate pair 4 for its two units,
    // and the U+FFFD for a lone surrogate 3.
    std::string out(utf16.size() * 3, '\0');
    int32_t written = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written,
                       reinterpret_cast<const UChar*>(utf16.data()),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) icu_failed("cannot write the text as UTF-8", err);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> detect_charset(std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorDeleter> detector(ucsdet_open(&err));
    if (U_FAILURE(err)) return std::nullopt;
    // The detector keeps a pointer to bytes rather than a copy. A failure here stays in err, makes
    // ucsdet_detect do nothing and is caught by the check after it.
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &err);
    if (U_FAILURE(err) || match == nullptr) return std::nullopt;
    const char* name = ucsdet_getName(match, &err);
    if (U_FAILURE(err) || name == nullptr) return std::nullopt;
    return std::string(name);
}

}  // namespace brinmoor::net
