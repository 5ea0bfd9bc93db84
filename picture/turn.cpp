/*
 * Applies an EXIF orientation by walking the upright picture in row order and fetching each pixel
 * from its stored place. The caller sizes the output first, with the sides swapped where the
 * orientation needs it, and the copy relies on that.
 */
#include "picture/turn.h"

#include <cstring>

namespace brinmoor::picture {

namespace {

// The upright picture's pixel (x, y) is the stored one at source(x, y).
template <int Channels>
void turn(const Image& src, Image& out, int orientation) {
    const int w = src.width, h = src.height;
    for (int y = 0; y < out.height; ++y) {
        unsigned char* target = out.row(y);
        for (int x = 0; x < out.width; ++x, target += Channels) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; sy = y; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sx = x; sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                // For a stored 4 x 3 picture the output is 3 x 4: its (0, 0) comes from stored (0,
                // 2), the bottom left, and its (2, 0) from stored (0, 0).
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            const unsigned char* p = src.row(sy) + static_cast<std::size_t>(sx) * Channels;
            for (int c = 0; c < Channels; ++c) target[c] = p[c];
        }
    }
}

}  // namespace

Image turn_upright(Image image, int orientation) {
    // Orientation 1 and values out of range hand the picture back unturned.
    if (orientation < 2 || orientation > 8) return image;
    Image out = swaps_sides(orientation) ? make_image(image.height, image.width, image.channels)
                                         : make_image(image.width, image.height, image.channels);
    if (image.channels == 1) {
        turn<1>(image, out, orientation);
    } else {
        turn<3>(image, out, orientation);
    }
    return out;
}

}  // namespace brinmoor::picture
