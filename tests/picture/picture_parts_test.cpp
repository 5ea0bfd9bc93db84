// The picture library's parts: the EXIF orientation read and written in
// place, the JPEG's and PNG's headers, the decoding row by row, the filter
// (whole and over rows handed over one by one) and the turns.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/exif_orientation.h"
#include "picture/image.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_markers.h"
#include "picture/picture_error.h"
#include "picture/png_header.h"
#include "picture/resample.h"
#include "picture/turn.h"
#include "tests/picture/test_pictures.h"

namespace brinmoor::picture {
namespace {

// The TIFF block of an EXIF segment the tests make.
std::string tiff_of(int orientation, bool big_endian) {
    // Drops the marker and length (4 bytes) and the Exif signature (6), leaving the 26 bytes that
    // start with the byte order.
    return test::exif_segment(orientation, big_endian).substr(4 + 6);
}

TEST(ExifOrientation, ReadsAndRewritesInEitherByteOrder) {
    for (const bool big_endian : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            std::string tiff = tiff_of(orientation, big_endian);
            EXPECT_EQ(read_orientation(tiff), orientation);
            const std::string before = tiff;
            EXPECT_TRUE(write_orientation(tiff, 1));
            EXPECT_EQ(read_orientation(tiff), 1);
            EXPECT_EQ(tiff.size(), before.size());
            int changed = 0;
            for (std::size_t i = 0; i < tiff.size(); ++i) changed += tiff[i] != before[i];
            EXPECT_LE(changed, 1);  // the value's low byte only
        }
}

TEST(ExifOrientation, AnythingUnreadableIsOne) {
    std::string tiff = tiff_of(6, false);
    EXPECT_EQ(read_orientation(""), 1);
    EXPECT_EQ(read_orientation(tiff.substr(0, 7)), 1);
    // Leaves 18 bytes: the entry starts at 10 and its value at 18, so tag, type and count are
    // there but the value is gone.
    EXPECT_EQ(read_orientation(tiff.substr(0, tiff.size() - 8)), 1);  // entry cut
    std::string bad_order = tiff;
    bad_order[0] = 'X';
    EXPECT_EQ(read_orientation(bad_order), 1);
    std::string far = tiff;
    // Bytes 4 to 7 hold the first IFD's offset, little-endian here, which becomes 0x7F0000FF, far
    // past the end. Nothing can be rewritten then, and write_orientation says so by returning
    // false.
    far[4] = '\xFF';
    far[7] = '\x7F';
    EXPECT_EQ(read_orientation(far), 1);
    EXPECT_FALSE(write_orientation(far, 1));
    std::string out_of_range = tiff;
    // After the 8-byte header and the 2-byte count, the value stands 8 bytes into the entry; 9 is
    // the first number past the valid 1 to 8.
    out_of_range[8 + 2 + 8] = 9;
    EXPECT_EQ(read_orientation(out_of_range), 1);
    std::string wrong_type = tiff;
    wrong_type[8 + 2 + 2] = 2;  // ASCII
    EXPECT_EQ(read_orientation(wrong_type), 1);
}

TEST(JpegMarkers, ReadsTheFrameAndTheExif) {
    const std::string plain = test::encode_jpeg(test::photo(123, 45, 1));
    const std::string jpeg = test::with_segment(plain, test::exif_segment(8, true));
    const JpegLayout layout = read_jpeg_layout(jpeg);
    EXPECT_EQ(layout.width, 123);
    EXPECT_EQ(layout.height, 45);
    EXPECT_EQ(layout.components, 3);
    EXPECT_EQ(layout.sof, 0xC0);
    // Colour is stored here at half size both ways, so an MCU covers 16 x 16 px; the single grey
    // component below needs just 8 x 8. The frame keeps the true 123 x 45 even though neither is a
    // multiple of 16.
    EXPECT_EQ(layout.mcu_width(), 16);
    EXPECT_EQ(layout.mcu_height(), 16);
    ASSERT_GT(layout.exif_size, 0u);
    EXPECT_EQ(read_orientation(std::string_view(jpeg).substr(layout.exif_offset, layout.exif_size)), 8);
    EXPECT_EQ(read_jpeg_layout(plain).exif_size, 0u);
    const JpegLayout grey =
        read_jpeg_layout(test::encode_jpeg(test::flat(20, 20, 1, 9), {.progressive = true, .grey = true}));
    EXPECT_TRUE(grey.progressive());
    EXPECT_EQ(grey.components, 1);
    EXPECT_EQ(grey.mcu_width(), 8);
}

TEST(JpegMarkers, TheEndMarkerMayHavePaddingAfterIt) {
    const std::string jpeg = test::encode_jpeg(test::flat(16, 16, 3, 50));
    EXPECT_TRUE(ends_with_eoi(jpeg));
    EXPECT_TRUE(ends_with_eoi(jpeg + std::string(100, '\0')));
    EXPECT_TRUE(ends_with_eoi(jpeg + " \r\n\t"));
    // Another byte after the marker, half a marker, or a marker with no picture before it does not
    // count as an end.
    EXPECT_FALSE(ends_with_eoi(jpeg + "x"));
    EXPECT_FALSE(ends_with_eoi(jpeg.substr(0, jpeg.size() - 1)));
    EXPECT_FALSE(ends_with_eoi("\xFF\xD9"));
}

TEST(PngHeader, ReadsTheHeaderAndTheEnd) {
    const std::string png = test::encode_png(test::photo(31, 17, 2));
    const PngLayout layout = read_png_layout(png);
    EXPECT_EQ(layout.width, 31);
    EXPECT_EQ(layout.height, 17);
    EXPECT_TRUE(layout.ends_with_iend);
    EXPECT_TRUE(read_png_layout(png + std::string(8, '\0')).ends_with_iend);
    // The last byte belongs to the end chunk's checksum, so without it the chunk is incomplete
    // although the header still reads.
    EXPECT_FALSE(read_png_layout(png.substr(0, png.size() - 1)).ends_with_iend);
    // Five of the signature's eight bytes are enough and three are not, which lets a PNG cut very
    // early still be recognised as one.
    EXPECT_TRUE(looks_like_png(png.substr(0, 5)));
    EXPECT_FALSE(looks_like_png("\x89PN"));
}

TEST(JpegDecode, ScalesByTheDctToJustAboveTheTarget) {
    // The decoder scales in eighths and must not land below the target: 2/8 of 4000 is 1000, too
    // small for 1280, so 3/8 is taken. 1/8 meets 500 exactly, 7/8 of 1300 is about 1138 and so the
    // full size stays, and a target of 0 asks for no scaling.
    EXPECT_EQ(jpeg_scaled_size(4000, 3000, 1280).width, 1500);  // 3/8
    EXPECT_EQ(jpeg_scaled_size(4000, 3000, 1280).height, 1125);
    EXPECT_EQ(jpeg_scaled_size(4000, 3000, 500).width, 500);    // 1/8
    EXPECT_EQ(jpeg_scaled_size(1300, 1000, 1280).width, 1300);  // full
    EXPECT_EQ(jpeg_scaled_size(800, 600, 1280).width, 800);
    EXPECT_EQ(jpeg_scaled_size(800, 600, 0).width, 800);
    const std::string jpeg = test::encode_jpeg(test::photo(640, 480, 3));
    const Image image = decode_jpeg(jpeg, 160);
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 120);
    EXPECT_EQ(image.channels, 3);
}

TEST(Resample, KeepsFlatAreasFlatAndNeverEnlarges) {
    Image image = make_image(300, 200, 3);
    // 77 has to come back unchanged, which needs filter weights that add up to one after rounding,
    // also at sizes such as 97 and 61 that do not divide 300 and 200.
    std::fill(image.pixels.begin(), image.pixels.end(), 77);
    const Image small = resample(image, 97, 61);
    EXPECT_EQ(small.width, 97);
    EXPECT_EQ(small.height, 61);
    for (const unsigned char p : small.pixels) ASSERT_EQ(p, 77);
    const Image same = resample(image, 600, 400);
    EXPECT_EQ(same.width, 300);
    EXPECT_EQ(same.height, 200);
    Image grey = make_image(50, 40, 1);
    std::fill(grey.pixels.begin(), grey.pixels.end(), 200);
    const Image one = resample(grey, 1, 1);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.pixels[0], 200);
}

TEST(Resample, AveragesFineDetailInsteadOfAliasing) {
    // Alternate black and white columns become mid grey, not stripes.
    Image image = make_image(400, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 400; ++x) image.row(y)[x] = x % 2 ? 255 : 0;
    // About three columns go into one, so picking single columns would give 0 or 255, while a wide
    // enough average comes close to 128.
    const Image small = resample(image, 133, 8);
    for (int x = 2; x < 131; ++x) EXPECT_NEAR(small.row(4)[x], 128, 8) << x;
}

// Pixels of a fixed pseudo-random stream.
Image noise(int width, int height, int channels, std::uint32_t seed) {
    Image image = make_image(width, height, channels);
    // Unsigned arithmetic wraps, so a seed gives the same pixels on different platforms. The top
    // byte is taken because the low bits of such a generator repeat quickly.
    for (unsigned char& p : image.pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<unsigned char>(seed >> 24);
    }
    return image;
}

TEST(Resample, RowsHandedOverGiveTheWholeImagesPixels) {
    struct Case {
        int width, height, channels, to_width, to_height;
    };
    // Both axes, one axis alone, none, a reduction of 17x, widths that are
    // no whole number of vectors, grey and colour.
    const std::vector<Case> cases = {
        {301, 203, 3, 97, 61}, {301, 203, 3, 301, 61}, {301, 203, 1, 97, 203},
        {64, 48, 3, 64, 48},   {850, 40, 1, 50, 3},    {37, 411, 3, 13, 100},
    };
    for (const Case& c : cases) {
        const Image image = noise(c.width, c.height, c.channels, 7);
        // next counts the rows handed over. It guards against a request past the last row and
        // shows afterwards that none was left unread.
        int next = 0;
        const Image rows = resample_rows(
            c.width, c.height, c.channels,
            [&](unsigned char* row) {
                ASSERT_LT(next, c.height);
                std::copy_n(image.row(next++), image.stride(), row);
            },
            c.to_width, c.to_height);
        EXPECT_EQ(next, c.height) << "every row is read";
        const Image whole = resample(image, c.to_width, c.to_height);
        EXPECT_EQ(rows.width, whole.width);
        EXPECT_EQ(rows.height, whole.height);
        EXPECT_EQ(rows.pixels, whole.pixels) << c.width << " x " << c.height << " to " << c.to_width
                                             << " x " << c.to_height;
    }
}

TEST(Resample, TheVectorisedColumnsAddAsTheOthers) {
    // 24 grey columns: the first 16 go through the vectorised loop, the rest
    // through the plain one; columns 16..23 repeat 0..7, so must their sums.
    Image image = noise(24, 90, 1, 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 16; x < 24; ++x) image.row(y)[x] = image.row(y)[x - 16];
    // The width stays 24, so columns don't mix and only the rows are filtered, 90 down to 29.
    // Equal input columns must then give equal output whichever loop adds them.
    const Image small = resample(image, 24, 29);
    for (int y = 0; y < small.height; ++y)
        for (int x = 16; x < 24; ++x) ASSERT_EQ(small.row(y)[x], small.row(y)[x - 16]) << y;
}

TEST(JpegRows, GiveDecodeJpegsRowsAndTheSameFaults) {
    const std::string jpeg = test::encode_jpeg(test::photo(640, 480, 5));
    for (const int side : {0, 160, 320}) {
        const Image whole = decode_jpeg(jpeg, side);
        JpegRows rows(jpeg, side);
        ASSERT_EQ(rows.width(), whole.width);
        ASSERT_EQ(rows.height(), whole.height);
        ASSERT_EQ(rows.channels(), whole.channels);
        std::vector<unsigned char> row(whole.stride());
        for (int y = 0; y < whole.height; ++y) {
            rows.read(row.data());
            ASSERT_TRUE(std::equal(row.begin(), row.end(), whole.row(y))) << side << " " << y;
        }
        // Reading past the end has to throw instead of leaving the buffer's old row in place as if
        // it were new.
        EXPECT_THROW(rows.read(row.data()), PictureError) << "no row past the last";
    }
    // Cut in its data: the row where the data ends says so.
    const std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3);
    // The headers are intact, so opening succeeds and the fault comes only while rows are read.
    // The buffer takes three channels, as the source is in colour.
    JpegRows rows(cut, 0);
    std::vector<unsigned char> row(static_cast<std::size_t>(rows.width()) * 3);
    try {
        for (int y = 0; y < rows.height(); ++y) rows.read(row.data());
        ADD_FAILURE() << "read whole";
    } catch (const PictureError& e) {
        EXPECT_EQ(e.fault(), Fault::CutShort) << e.what();
    }
}

TEST(Turn, MovesEachCornerWhereTheOrientationSays) {
    // A 3 x 2 image of the numbers 0..5; each orientation's first row.
    Image image = make_image(3, 2, 1);
    for (int i = 0; i < 6; ++i) image.pixels[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    // Entry 0 is empty because orientations start at 1. The lists hold the whole upright image row
    // by row: stored as 0 1 2 over 3 4 5, orientation 6 turns it a quarter clockwise into 3 0, 4
    // 1, 5 2, which is 2 wide and 3 high.
    const std::vector<std::vector<int>> expected = {
        {}, {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2},
        {0, 3, 1, 4, 2, 5}, {3, 0, 4, 1, 5, 2}, {5, 2, 4, 1, 3, 0}, {2, 5, 1, 4, 0, 3}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Image turned = turn_upright(image, orientation);
        EXPECT_EQ(turned.width, orientation >= 5 ? 2 : 3);
        std::vector<int> got(turned.pixels.begin(), turned.pixels.end());
        EXPECT_EQ(got, expected[static_cast<std::size_t>(orientation)]) << orientation;
    }
}

}  // namespace
}  // namespace brinmoor::picture
