#pragma once
// Pixels made smaller with a separable Lanczos-3 filter (its support widened by
// the reduction, so every source pixel counts and nothing aliases), in fixed
// point.

#include <functional>

#include "picture/image.h"

namespace brinmoor::picture {

// The image at `width` x `height`, each at most the image's own (never
// enlarges: a larger size is taken as the image's own on that axis).
[[nodiscard]] Image resample(const Image& image, int width, int height);

// Fills `row` (source width * channels bytes) with the next source row, top
// to bottom; what it throws leaves resample_rows.
using RowReader = std::function<void(unsigned char* row)>;

// The same pixels as resample gives for the source image whose rows `next`
// hands over one at a time, each asked for once and only a filter's height of
// them held: the source is never whole in memory.
[[nodiscard]] Image resample_rows(int source_width, int source_height, int channels,
                                  const RowReader& next, int width, int height);

}  // namespace brinmoor::picture
