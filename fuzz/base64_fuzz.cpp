// Decoding any text either fails cleanly or gives at most three bytes for every
// four characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string bytes = brinmoor::decode_base64(text);
        if (bytes.size() > size / 4 * 3 + 2) std::abort();
    } catch (const brinmoor::Base64Error&) {
    }
    return 0;
}
