#pragma once
// The size a picture is made to: its long side brought down to a limit, the
// aspect kept, never larger than it was.

#include <algorithm>

namespace brinmoor::picture {

struct FitSize {
    int width = 0;
    int height = 0;
};

// width x height made `long_side` on its long side (rounded, at least 1 on
// the short one); as it is when it is no larger.
[[nodiscard]] constexpr FitSize fit_long_side(int width, int height, int long_side) noexcept {
    const int current = std::max(width, height);
    if (current <= long_side) return {width, height};
    const auto scaled = [&](int side) {
        return std::max(1, static_cast<int>((static_cast<long long>(side) * long_side + current / 2) /
                                            current));
    };
    return {width >= height ? long_side : scaled(width), height > width ? long_side : scaled(height)};
}

}  // namespace brinmoor::picture
