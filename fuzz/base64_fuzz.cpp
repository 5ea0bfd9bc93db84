// Decoding any text either fails cleanly or gives at most three bytes for every
// four characters, the same into a string as into a buffer of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string bytes = brinmoor::decode_base64(text);
        if (bytes.size() > size / 4 * 3 + 2) std::abort();
        if (brinmoor::decode_base64_bytes(text).view() != bytes) std::abort();
    } catch (const brinmoor::Base64Error&) {
        try {
            (void)brinmoor::decode_base64_bytes(text);
            std::abort();
        } catch (const brinmoor::Base64Error&) {
        }
    }
    return 0;
}
