// Thumbnails of face pictures: the size they fit, that they show the picture,
// and every kind of bad picture refused without a crash.

#include "picture/thumbnail.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/terminal_simulator.h"
#include "tests/test_files.h"

namespace brinmoor::picture {
namespace {

namespace fs = std::filesystem;

// Decoded picture, three bytes a pixel, with no padding between rows.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // The mean of one channel over a cell of a grid of n x n cells.
    double cell(int n, int cx, int cy, int channel) const {
        // Bounds are computed by integer division, so neighbouring cells meet without gap or
        // overlap: a width of 10 in 4 cells splits at 0, 2, 5, 7 and 10.
        double sum = 0;
        int count = 0;
        for (int y = cy * height / n; y < (cy + 1) * height / n; ++y)
            for (int x = cx * width / n; x < (cx + 1) * width / n; ++x, ++count)
                sum += rgb[(static_cast<std::size_t>(y) * width + x) * 3 + channel];
        // A picture narrower or lower than n has cells without a pixel, which give 0 instead of a
        // division by zero.
        return count ? sum / count : 0;
    }
};

// base must stay the first member: libjpeg hands back a pointer to it, and the error handler casts
// that pointer to the whole struct.
struct JumpError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The test's own decoding at full size, to compare the thumbnail with.
bool decode_into(const std::string& jpeg, Pixels& out, jpeg_decompress_struct& cinfo,
                 JumpError& err) {
    // Fills in the default handlers first, so the override below is not overwritten. The default
    // error_exit ends the process, which would end the whole test program.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JumpError*>(info->err)->jump, 1);
    };
    // Must come before the libjpeg calls that can fail. A jump lands here with a non-zero value;
    // the objects in use belong to the caller, so it can still release them.
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default colour space, so this has to follow it, and starting the
    // decompression fixes the choice. Grayscale then also gives three channels.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg writes straight into the buffer. Each call advances output_scanline, which both
        // picks the next row and ends the loop.
        JSAMPROW row =
            out.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

Pixels decoded(const std::string& jpeg) {
    Pixels out;
    // Zeroed, so that destroying it is harmless even if decoding fails before it is fully set up.
    jpeg_decompress_struct cinfo{};
    JumpError err{};
    const bool ok = decode_into(jpeg, out, cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    EXPECT_TRUE(ok);
    return out;
}

TEST(Thumbnail, FitsTheLongSideAndShowsThePicture) {
    // Sizes given and expected, with a long side of at most 160. For 161 x 40 the height 39.75
    // rounds to 40; for 8 x 2000 the width would be 0.64 and is held at 1.
    const struct {
        int width, height, thumb_width, thumb_height;
    } cases[] = {
        {2400, 1800, 160, 120},  // scaled 1/8 to 300 x 225, then resized
        {240, 320, 120, 160},    // the simulator's faces: 4/8 exactly
        {1280, 1280, 160, 160}, {161, 40, 160, 40}, {100, 50, 100, 50},  // small: kept as it is
        {8, 2000, 1, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string picture = sim::make_jpeg(c.width, c.height, 7);
        const auto thumbnail = make_thumbnail(picture);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, c.thumb_width);
        EXPECT_EQ(thumbnail->height, c.thumb_height);
        // Decoding the thumbnail checks that the reported size is the size its JPEG really has.
        const Pixels small = decoded(thumbnail->jpeg);
        EXPECT_EQ(small.width, c.thumb_width);
        EXPECT_EQ(small.height, c.thumb_height);
        // The same picture: each cell of a coarse grid has about the colours
        // of the original's cell.
        if (c.width < 16 || c.height < 16) continue;
        // Very thin pictures are skipped above, since a thumbnail one pixel wide leaves cells of
        // the grid empty. The means may differ by 12 of 255, which leaves room for resizing and
        // recompression.
        const Pixels full = decoded(picture);
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(small.cell(4, cx, cy, ch), full.cell(4, cx, cy, ch), 12)
                        << cx << "," << cy << " channel " << ch;
    }
}

// A JPEG whose frame header declares other dimensions than its data has.
std::string with_dimensions(std::string jpeg, unsigned width, unsigned height) {
    // Looks for the first baseline (FF C0) or progressive (FF C2) frame header. Behind the marker
    // come two length bytes and one precision byte, then height and width, each high byte first.
    // The bound keeps i + 8 inside the data.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        const auto b = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (b == 0xC0 || b == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(Thumbnail, PicturesThatDoNotDecodeWholeGiveNone) {
    // The sound picture that the damaged cases are cut or altered from; with_dimensions works on a
    // copy.
    const std::string good = sim::make_jpeg(120, 160, 3);
    const fs::path seeds = fs::path(BRINMOOR_SOURCE_DIR) / "fuzz/corpus/thumbnail";
    // Two size cases separate the limits: 9000 x 100 is under a megapixel, so only its side can
    // refuse it, while 6000 x 6000 keeps within 8192 a side and must fall by its area. The PNG
    // needs an explicit length of 16 because it contains zero bytes.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"text", "not a picture at all"},
        {"a PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"only the start of a JPEG", good.substr(0, 2)},
        {"cut after its header", good.substr(0, 700)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"a progressive JPEG cut short", test_support::read_file(seeds / "cut.jpg")},
        {"declared 60000 x 60000", with_dimensions(good, 60000, 60000)},
        {"declared wider than 8192", with_dimensions(good, 9000, 100)},
        {"declared 6000 x 6000 (36 megapixels)", with_dimensions(good, 6000, 6000)},
        {"declared larger than its data", with_dimensions(good, 4000, 3000)},
        {"declared 0 wide", with_dimensions(good, 0, 160)},
        {"CMYK", test_support::read_file(seeds / "cmyk.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(make_thumbnail(c.bytes));
    }
}

TEST(Thumbnail, TheFuzzSeedsThatAreWholePicturesGiveThumbnails) {
    const fs::path seeds = fs::path(BRINMOOR_SOURCE_DIR) / "fuzz/corpus/thumbnail";
    for (const char* name : {"baseline.jpg", "progressive.jpg", "gray.jpg", "restart.jpg"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test_support::read_file(seeds / name);
        // Tells a seed that could not be read from one that the decoder refuses.
        ASSERT_FALSE(bytes.empty());
        const auto thumbnail = make_thumbnail(bytes);
        ASSERT_TRUE(thumbnail);
        EXPECT_LE(std::max(thumbnail->width, thumbnail->height), thumbnail_side);
        // A thumbnail must itself be a picture the function accepts.
        EXPECT_TRUE(make_thumbnail(thumbnail->jpeg));
    }
}

}  // namespace
}  // namespace brinmoor::picture
