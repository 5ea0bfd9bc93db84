// Any bytes either give no thumbnail or one that fits the thumbnail's side and
// is itself a JPEG that gives the same thumbnail again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "picture/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto thumbnail =
        brinmoor::picture::make_thumbnail(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!thumbnail) return 0;
    const int side = brinmoor::picture::thumbnail_side;
    if (thumbnail->width < 1 || thumbnail->height < 1 || thumbnail->width > side ||
        thumbnail->height > side)
        std::abort();
    const auto again = brinmoor::picture::make_thumbnail(thumbnail->jpeg);
    if (!again || again->width != thumbnail->width || again->height != thumbnail->height)
        std::abort();
    return 0;
}
