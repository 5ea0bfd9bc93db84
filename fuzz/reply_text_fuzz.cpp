// The input is a Content-Type line and the body after the first line feed; the
// decoded text must always be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/reply_text.h"

namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xE3 >> 4 is 14, so three bytes. A
        // stray continuation byte, or 0xF8 and above, gives 0 and is refused.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point allowed for each length, indexed by n, to refuse overlong forms: C0
        // 80 decodes to 0, below the 0x80 that two bytes require.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    // Without a line feed the whole input is the content type and the body is empty.
    std::string_view content_type = nl == std::string_view::npos ? input : input.substr(0, nl);
    std::string body(nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1));
    if (!valid_utf8(brinmoor::decode_reply_text(content_type, std::move(body)))) std::abort();
    return 0;
}
