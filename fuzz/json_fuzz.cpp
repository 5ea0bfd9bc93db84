// The reader must refuse or accept any bytes without crashing, and whatever it
// accepts must survive the writer and read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    brinmoor::json::Value value;
    try {
        value = brinmoor::json::parse(text);
    } catch (const brinmoor::json::ParseError&) {
        return 0;
    }
    const std::string written = brinmoor::json::write(value);
    if (brinmoor::json::parse(written) != value) std::abort();
    return 0;
}
