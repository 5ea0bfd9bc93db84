#include "core/files/unnamed_file.h"

namespace brinmoor {

// No unnamed files here: every file takes the portable way.
bool replace_through_unnamed_file(
    const std::filesystem::path&, std::string_view, bool,
    const std::function<std::filesystem::path(const std::filesystem::path&)>&) {
    return false;
}

}  // namespace brinmoor
