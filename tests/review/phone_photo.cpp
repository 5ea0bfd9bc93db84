// phone-photo OUT WIDTH HEIGHT ORIENTATION SEED: a face as the simulator draws
// it, upright at WIDTH x HEIGHT, as a camera stores it with the EXIF
// orientation 1 to 8: its pixels turned (and mirrored) the other way, the
// orientation in an EXIF block. For the review page's browser test.

#include <cstdio>
#include <exception>
#include <string>

#include "simulator/terminal_simulator.h"
#include "tests/picture/test_pictures.h"
#include "tests/test_files.h"

namespace {

namespace test = brinmoor::picture::test;

// The upright picture's pixel (x, y) where the stored picture holds it.
test::Rgb stored(const test::Rgb& upright, int orientation) {
    const int w = upright.width, h = upright.height;
    const bool swapped = orientation >= 5;
    test::Rgb out = test::flat(swapped ? h : w, swapped ? w : h, upright.channels, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x, sy = y;
            if (orientation == 2) sx = w - 1 - x;                   // shown mirrored
            if (orientation == 3) sx = w - 1 - x, sy = h - 1 - y;   // shown turned half round
            if (orientation == 4) sy = h - 1 - y;                   // shown upside down, mirrored
            if (orientation == 5) sx = y, sy = x;                   // shown transposed
            if (orientation == 6) sx = y, sy = w - 1 - x;           // shown turned clockwise
            if (orientation == 7) sx = h - 1 - y, sy = w - 1 - x;   // shown transversed
            if (orientation == 8) sx = h - 1 - y, sy = x;           // shown turned anticlockwise
            for (int c = 0; c < upright.channels; ++c) out.at(sx, sy)[c] = upright.at(x, y)[c];
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string orientation = argc == 6 ? argv[4] : "";
    if (orientation.size() != 1 || orientation[0] < '1' || orientation[0] > '8') {
        std::fprintf(stderr, "usage: phone-photo OUT WIDTH HEIGHT 1..8 SEED\n");
        return 2;
    }
    try {
        const test::Rgb upright = test::decode_jpeg_rgb(
            brinmoor::sim::make_jpeg(std::stoi(argv[2]), std::stoi(argv[3]), std::stoull(argv[5])));
        brinmoor::test_support::write_file(
            argv[1], test::with_segment(test::encode_jpeg(stored(upright, std::stoi(orientation))),
                                        test::exif_segment(std::stoi(orientation))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phone-photo: %s\n", e.what());
        return 1;
    }
    return 0;
}
