#pragma once
// Pixels made smaller with a separable Lanczos-3 filter (its support widened by
// the reduction, so every source pixel counts and nothing aliases), in fixed
// point.

#include "picture/image.h"

namespace brinmoor::picture {

// The image at `width` x `height`, each at most the image's own (never
// enlarges: a larger size is taken as the image's own on that axis).
[[nodiscard]] Image resample(const Image& image, int width, int height);

}  // namespace brinmoor::picture
