// fit_picture, assess_picture and the previews on pictures the tests make:
// orientations come out upright, a fitting picture is kept byte for byte,
// large photos and PNGs are made to fit, and bad pictures give their fault.

#include "picture/picture_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "picture/exif_orientation.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/jpeg_markers.h"
#include "picture/preview.h"
#include "picture/resample.h"
#include "tests/picture/test_pictures.h"

namespace brinmoor::picture {
namespace {

using test::Rgb;

const char* name(Fault fault) {
    switch (fault) {
        case Fault::NotAPicture: return "NotAPicture";
        case Fault::CutShort: return "CutShort";
        case Fault::TooLarge: return "TooLarge";
        case Fault::Undecodable: return "Undecodable";
    }
    return "?";
}

// The orientation a JPEG's EXIF gives (1 when it has none).
int orientation_of(const std::string& jpeg) {
    const JpegLayout layout = read_jpeg_layout(jpeg);
    if (layout.exif_size == 0) return 1;
    return read_orientation(std::string_view(jpeg).substr(layout.exif_offset, layout.exif_size));
}

using test::Corners;
using test::is_blue;
using test::is_red;
using test::stored_corners;

// One stored size and one limit, which the suite pairs with the eight orientations. path ends up
// in the test's name, so it must be unique and hold only letters, digits or underscores.
struct TurnCase {
    int width, height;  // as stored
    int max_side;
    const char* path;   // for the test's name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in TurnCase's namespace;
// without it a failure would print the struct as raw bytes.
void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " to " << c.max_side;
}

class Orientation : public ::testing::TestWithParam<std::tuple<TurnCase, int>> {};

TEST_P(Orientation, ComesOutUpright) {
    const auto [c, orientation] = GetParam();
    // The table is indexed by the orientation itself. It gives the corners where red and blue must
    // be stored so that turning brings red to the top left and blue to the top right.
    const Corners corners = stored_corners[orientation];
    // Even orientations get a big-endian EXIF block and odd ones a little-endian block, so both
    // byte orders pass through fit_picture.
    const std::string source = test::with_segment(
        test::encode_jpeg(test::marked(c.width, c.height, corners.red, corners.blue)),
        test::exif_segment(orientation, orientation % 2 == 0));
    FitLimits limits;
    limits.max_side = c.max_side;
    const Fitted fitted = fit_picture(source, limits);
    EXPECT_EQ(fitted.adjustments.turned, orientation != 1);
    EXPECT_FALSE(fitted.adjustments.from_png);
    const bool swapped = orientation >= 5;
    const int long_side = std::max(c.width, c.height);
    // The longer side sets one factor for both sides, and it never exceeds 1. For 2000 x 1500 and
    // a limit of 640 it is 0.32, which gives 640 x 480, or 480 x 640 for orientations 5 to 8.
    const double f = long_side > c.max_side ? static_cast<double>(c.max_side) / long_side : 1.0;
    const int upright_w = static_cast<int>(std::lround((swapped ? c.height : c.width) * f));
    const int upright_h = static_cast<int>(std::lround((swapped ? c.width : c.height) * f));
    EXPECT_EQ(fitted.width, upright_w);
    EXPECT_EQ(fitted.height, upright_h);
    EXPECT_EQ(orientation_of(fitted.jpeg), 1);
    if (orientation == 1 && long_side <= c.max_side) {
        EXPECT_EQ(fitted.jpeg, source);
    }

    const Rgb out = test::decode_jpeg_rgb(fitted.jpeg);
    // The patches below are placed by these sizes, so a wrong size has to stop the test before
    // they are read.
    ASSERT_EQ(out.width, upright_w);
    ASSERT_EQ(out.height, upright_h);
    // The inner part of each corner's block, away from its blurred edges.
    const int b = std::min(out.width, out.height) / 8;
    // marked paints blocks of a quarter of the shorter side and b is an eighth of it: for 100 x 70
    // the block is 17 px and b is 8, so the patch stays well inside the colour.
    EXPECT_TRUE(is_red(out, 0, 0, b, b)) << "red not top-left";
    EXPECT_TRUE(is_blue(out, out.width - b, 0, out.width, b)) << "blue not top-right";
    EXPECT_FALSE(is_red(out, out.width - b, out.height - b, out.width, out.height));
    EXPECT_FALSE(is_blue(out, 0, out.height - b, b, out.height));
}

// Three sizes by eight orientations (Range leaves out its end, 9) make 24 tests. With MCUs of 16 x
// 16, 96 x 64 is exactly 6 x 4 of them, while 100 x 70 ends in partial ones; 2000 x 1500 is over
// its limit and has to be scaled as well.
INSTANTIATE_TEST_SUITE_P(
    Picture, Orientation,
    ::testing::Combine(::testing::Values(TurnCase{96, 64, 1280, "WholeMcus"},
                                         TurnCase{100, 70, 1280, "PartialMcus"},
                                         TurnCase{2000, 1500, 640, "Scaled"}),
                       ::testing::Range(1, 9)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).path) + "_" +
               std::to_string(std::get<1>(info.param));
    });

TEST(FitPicture, KeepsAFittingJpegByteForByte) {
    const std::string plain = test::encode_jpeg(test::photo(640, 480, 1));
    const std::string upright = test::with_segment(plain, test::exif_segment(1));
    // Padding after the end marker, as some writers leave.
    const std::string padded = plain + std::string("\0\0\r\n", 4);
    // None of the three needs a change: one has no EXIF, one has an EXIF that says upright, and
    // one has four bytes after the end marker, which count as padding and not as damage.
    for (const std::string* source : {&plain, &upright, &padded}) {
        const Assessment a = assess_picture(*source, {});
        EXPECT_EQ(a.width, 640);
        EXPECT_EQ(a.height, 480);
        EXPECT_EQ(a.orientation, 1);
        EXPECT_FALSE(a.adjustments.any());
        const Fitted fitted = fit_picture(*source, {});
        EXPECT_EQ(fitted.jpeg, *source);
        EXPECT_FALSE(fitted.adjustments.any());
        EXPECT_EQ(fitted.width, 640);
        EXPECT_EQ(fitted.height, 480);
    }
    // Exactly at the limits is within them.
    FitLimits exact;
    // Both limits are met with nothing to spare, so a comparison that refused equality would
    // encode the picture again and change its bytes.
    exact.max_side = 640;
    exact.max_bytes = plain.size();
    EXPECT_EQ(fit_picture(plain, exact).jpeg, plain);
}

TEST(FitPicture, APhotoFitsBothLimits) {
    const std::string photo = test::encode_jpeg(test::photo(4000, 3000, 2), {.quality = 95});
    // If the source already met the byte limit, the size check below would prove nothing.
    ASSERT_GT(photo.size(), 500u * 1024);
    for (const int orientation : {1, 6}) {
        const std::string source =
            orientation == 1 ? photo : test::with_segment(photo, test::exif_segment(orientation));
        const Assessment a = assess_picture(source, {});
        EXPECT_TRUE(a.adjustments.scaled);
        EXPECT_EQ(a.adjustments.turned, orientation == 6);
        const Fitted fitted = fit_picture(source, {});
        EXPECT_TRUE(fitted.adjustments.scaled);
        EXPECT_EQ(fitted.adjustments.turned, orientation == 6);
        EXPECT_LE(fitted.jpeg.size(), 500u * 1024);
        // 4000 x 3000 times 0.32 is 1280 x 960. The side limit holds for the longer side whichever
        // way it lies, so orientation 6 gives 960 x 1280.
        EXPECT_EQ(fitted.width, orientation == 1 ? 1280 : 960);
        EXPECT_EQ(fitted.height, orientation == 1 ? 960 : 1280);
        const Rgb out = test::decode_jpeg_rgb(fitted.jpeg);
        EXPECT_EQ(out.width, fitted.width);
        EXPECT_EQ(out.height, fitted.height);
        const JpegLayout layout = read_jpeg_layout(fitted.jpeg);
        EXPECT_EQ(layout.sof, 0xC0) << "baseline";
    }
}

TEST(FitPicture, LeavesTheFilterTwiceTheTargetOrMore) {
    // Fitted to 320 px, a 1,000 px photo is decoded whole (4/8 would leave
    // the filter 1.56x) and a 2,000 px one at 4/8 (3.1x); never at the scale
    // just above the target, which left the filter as little as 1.17x.
    const FitLimits limits{320, 500 * 1024};
    // decoded_side is the target handed to decode_jpeg: 0 asks for the full size, and 1000 makes a
    // 2,000 px photo come out at 4/8.
    struct Case {
        int width, height, decoded_side;
    };
    for (const Case c : {Case{1000, 750, 0}, Case{2000, 1500, 1000}}) {
        const std::string photo = test::encode_jpeg(test::photo(c.width, c.height, 9));
        // The expected file is built from the library's own steps. The bytes match only if
        // fit_picture decodes at the same scale, filters to the same 320 x 240 and encodes at
        // quality 90, so a different scale shows even when the final size is right.
        const Image expected = resample(decode_jpeg(photo, c.decoded_side), 320, 240);
        EXPECT_EQ(fit_picture(photo, limits).jpeg, encode_jpeg(expected, 90)) << c.width;
    }
}

TEST(FitPicture, ASmallMaxBytesShrinks) {
    const std::string photo = test::encode_jpeg(test::photo(1200, 900, 3), {.quality = 95});
    FitLimits limits;
    limits.max_bytes = photo.size() / 4;
    // 1200 px is within the default side limit, so only the bytes force a change: that sets shrunk
    // and leaves scaled false.
    Fitted fitted = fit_picture(photo, limits);
    EXPECT_TRUE(fitted.adjustments.shrunk);
    EXPECT_FALSE(fitted.adjustments.scaled);
    EXPECT_LE(fitted.jpeg.size(), limits.max_bytes);
    EXPECT_TRUE(assess_picture(photo, limits).adjustments.shrunk);
    // Too small for any quality at this size: smaller sizes follow.
    limits.max_bytes = 8 * 1024;
    fitted = fit_picture(photo, limits);
    EXPECT_TRUE(fitted.adjustments.shrunk);
    EXPECT_LE(fitted.jpeg.size(), limits.max_bytes);
    EXPECT_LT(fitted.width, 1200);
    // Both sides are whole pixels, so the ratio may stray a little from 4:3; the tolerance allows
    // that but not a stretched picture.
    EXPECT_NEAR(static_cast<double>(fitted.width) / fitted.height, 4.0 / 3.0, 0.05);
    EXPECT_EQ(test::decode_jpeg_rgb(fitted.jpeg).width, fitted.width);
}

TEST(FitPicture, NeverEnlarges) {
    const std::string small = test::encode_jpeg(test::photo(200, 150, 4));
    FitLimits limits;
    limits.max_bytes = 1;  // forces encoding again, which must not grow it
    // No JPEG fits in one byte, so the call has to throw instead of returning a picture over the
    // limit.
    EXPECT_THROW((void)fit_picture(small, limits), PictureError);
    const std::string turned = test::with_segment(small, test::exif_segment(8));
    const Fitted fitted = fit_picture(turned, {});
    EXPECT_EQ(fitted.width, 150);
    EXPECT_EQ(fitted.height, 200);
}

TEST(FitPicture, APngBecomesAJpeg) {
    // Left half transparent, right half opaque red, over white.
    Rgb rgba = test::flat(300, 200, 4, 0);
    // flat filled the picture with zeros, which is transparent black. Only red and alpha are set
    // here, so green and blue stay 0; a conversion that ignored alpha would turn the left half
    // black and fail the white checks.
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x) {
            unsigned char* p = rgba.at(x, y);
            p[0] = 220;
            p[3] = 255;
        }
    const std::string png = test::encode_png(rgba);
    ASSERT_FALSE(png.empty());
    const Assessment a = assess_picture(png, {});
    EXPECT_TRUE(a.adjustments.from_png);
    EXPECT_EQ(a.width, 300);
    const Fitted fitted = fit_picture(png, {});
    EXPECT_TRUE(fitted.adjustments.from_png);
    EXPECT_FALSE(fitted.adjustments.scaled);
    EXPECT_EQ(fitted.width, 300);
    EXPECT_EQ(fitted.height, 200);
    const Rgb out = test::decode_jpeg_rgb(fitted.jpeg);
    ASSERT_EQ(out.width, 300);
    // The patches stop 10 px short of the border at x = 150, where JPEG blurs the edge, and the
    // thresholds leave room for its loss: white is 255 and the red was 220.
    EXPECT_GT(out.mean(10, 10, 140, 190, 0), 245);  // white
    EXPECT_GT(out.mean(10, 10, 140, 190, 2), 245);
    EXPECT_GT(out.mean(160, 10, 290, 190, 0), 200);  // red
    EXPECT_LT(out.mean(160, 10, 290, 190, 2), 40);

    // A large one is scaled as a JPEG is; a grey one stays grey.
    const std::string big = test::encode_png(test::photo(2000, 1000, 5));
    const Fitted scaled = fit_picture(big, {});
    EXPECT_TRUE(scaled.adjustments.from_png);
    EXPECT_TRUE(scaled.adjustments.scaled);
    EXPECT_EQ(scaled.width, 1280);
    EXPECT_EQ(scaled.height, 640);
    const std::string grey = test::encode_png(test::flat(64, 64, 1, 90));
    const Fitted grey_fitted = fit_picture(grey, {});
    EXPECT_EQ(read_jpeg_layout(grey_fitted.jpeg).components, 1);
}

TEST(FitPicture, ProgressiveAndGreyBecomeBaseline) {
    const Rgb photo = test::photo(2000, 1500, 6);
    for (const bool grey : {false, true}) {
        const std::string source =
            test::encode_jpeg(photo, {.quality = 90, .progressive = true, .grey = grey});
        ASSERT_TRUE(read_jpeg_layout(source).progressive());
        // A half turn keeps the sides as they are, so 2000 x 1500 times 0.64 gives 1280 x 960.
        const Fitted fitted = fit_picture(test::with_segment(source, test::exif_segment(3)), {});
        const JpegLayout layout = read_jpeg_layout(fitted.jpeg);
        EXPECT_EQ(layout.sof, 0xC0);
        EXPECT_EQ(layout.components, grey ? 1 : 3);
        EXPECT_EQ(fitted.width, 1280);
        EXPECT_EQ(fitted.height, 960);
        EXPECT_EQ(test::decode_jpeg_rgb(fitted.jpeg).width, 1280);
    }
}

// The DQT segments of a JPEG, which a lossless transform keeps.
std::string quantisation_tables(const std::string& jpeg) {
    // Walks the segments from byte 2, past the start marker. A segment is 0xFF, a marker byte and
    // a big-endian length that counts its own two bytes but not the marker: the payload is length
    // - 2 bytes from at + 4, and the next segment starts at at + 2 + length. It expects
    // well-formed headers.
    std::string tables;
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        // After the start of scan comes coded picture data, which has no lengths to walk by.
        if (marker == 0xDA) break;
        if (marker == 0xDB) tables += jpeg.substr(at + 4, length - 2);
        at += 2 + length;
    }
    return tables;
}

TEST(FitPicture, TurnsWholeMcusWithoutLoss) {
    // 320 x 240 is 20 x 15 whole MCUs of 16 px, so no partial block stands in the way of a
    // lossless turn. Quality 80 gives tables unlike those of the 90 used for a new encoding.
    const std::string plain = test::encode_jpeg(test::photo(320, 240, 7), {.quality = 80});
    const std::string source = test::with_segment(plain, test::exif_segment(6));
    const Fitted fitted = fit_picture(source, {});
    EXPECT_TRUE(fitted.adjustments.turned);
    EXPECT_FALSE(fitted.adjustments.shrunk);
    EXPECT_EQ(fitted.width, 240);
    EXPECT_EQ(fitted.height, 320);
    EXPECT_EQ(orientation_of(fitted.jpeg), 1);
    // Its own quantisation tables (transposed with the coefficients), not
    // those of quality 90: not encoded again.
    std::string tables = quantisation_tables(fitted.jpeg), own = quantisation_tables(plain);
    // Transposing moves the entries within a table, so the bytes are sorted and compared as a
    // collection; a new quality would change the values themselves.
    std::sort(tables.begin(), tables.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(tables, own);

    const Rgb before = test::decode_jpeg_rgb(plain);
    const Rgb after = test::decode_jpeg_rgb(fitted.jpeg);
    ASSERT_EQ(after.width, 240);
    ASSERT_EQ(after.height, 320);
    double total = 0;
    int worst = 0;
    // Upright (0, 0), for example, is compared with stored (0, 239), the bottom left, and upright
    // (239, 0) with stored (0, 0).
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Turned a quarter clockwise: upright (x, y) is stored (y, h-1-x).
                const int d = std::abs(after.at(x, y)[c] - before.at(y, before.height - 1 - x)[c]);
                total += d;
                worst = std::max(worst, d);
            }
    // Even with the same coefficients, decoding can round differently after the turn, so small
    // differences are allowed: under one level on average and 24 at a single sample.
    EXPECT_LT(total / (240.0 * 320 * 3), 1.0);
    EXPECT_LE(worst, 24);
}

TEST(FitPicture, AnExifWithOffsetsOutsideItIsOrientationOne) {
    const std::string plain = test::encode_jpeg(test::photo(160, 120, 8));
    std::string exif = test::exif_segment(6);
    // IFD0's offset (after marker, length, "Exif\0\0" and the byte order) far out.
    exif[4 + 6 + 4] = '\xF0';
    // The first IFD should start at 8. Read as little-endian the offset is now 0xFFF0, or 65,520,
    // in a block of 26 bytes, and read as big-endian it is larger still.
    exif[4 + 6 + 5] = '\xFF';
    const std::string source = test::with_segment(plain, exif);
    EXPECT_EQ(assess_picture(source, {}).orientation, 1);
    const Fitted fitted = fit_picture(source, {});
    EXPECT_EQ(fitted.jpeg, source);
    EXPECT_FALSE(fitted.adjustments.any());
    // An entry count that runs past its end.
    exif = test::exif_segment(6);
    // This is the first byte of the entry count. As little-endian, 1 becomes 64 entries of 12
    // bytes, 768 in all, so the directory is rejected although its first entry is still whole.
    exif[4 + 6 + 8] = '\x40';
    EXPECT_EQ(assess_picture(test::with_segment(plain, exif), {}).orientation, 1);
}

std::string cut(const std::string& bytes, double fraction) {
    return bytes.substr(0, static_cast<std::size_t>(bytes.size() * fraction));
}

// A JPEG whose frame declares other dimensions.
std::string declaring(std::string jpeg, int width, int height) {
    // Works on its own copy, walking the segments as quantisation_tables does. In a baseline frame
    // the height stands at at + 5 and the width at at + 7, high byte first: 60000 is 0xEA60,
    // stored as 0xEA 0x60. Both must fit in 16 bits. The pixel data stays as it was, and without a
    // baseline frame nothing changes.
    for (std::size_t at = 2; at + 9 <= jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xC0) {
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        at += 2 + length;
    }
    return jpeg;
}

TEST(FitPicture, BadPicturesGiveTheirFault) {
    const std::string jpeg = test::encode_jpeg(test::photo(400, 300, 9));
    const std::string png = test::encode_png(test::photo(400, 300, 9));
    std::string over_limit = jpeg;
    // One byte too many. Zeros after the end marker pass as padding, so the length alone is at
    // fault.
    over_limit.resize(max_picture_bytes + 1, '\0');
    std::string garbled = test::with_segment(jpeg, test::exif_segment(6));
    // Overwrites the data from the middle on but spares the last two bytes, the end marker, so the
    // file still looks whole by its headers and its end.
    for (std::size_t i = garbled.size() / 2; i < garbled.size() - 2; ++i) garbled[i] = '\xFF';
    const struct {
        const char* what;
        std::string bytes;
        Fault fault;
        bool seen_in_headers;
    } cases[] = {
        {"empty", "", Fault::NotAPicture, true},
        {"text", "userId,name\r\n1,Sato\r\n", Fault::NotAPicture, true},
        {"a GIF", "GIF89a\x01\x00\x01\x00", Fault::NotAPicture, true},
        {"cut-short JPEG", cut(jpeg, 0.6), Fault::CutShort, true},
        {"JPEG cut mid-header", jpeg.substr(0, 30), Fault::CutShort, true},
        {"JPEG start marker only", jpeg.substr(0, 2), Fault::CutShort, true},
        {"PNG cut short", cut(png, 0.6), Fault::CutShort, true},
        {"PNG cut in its header", png.substr(0, 20), Fault::CutShort, true},
        {"JPEG of 60000 x 60000", declaring(jpeg, 60000, 60000), Fault::TooLarge, true},
        {"JPEG of 9000 x 100", declaring(jpeg, 9000, 100), Fault::TooLarge, true},
        {"JPEG of 6000 x 6000", declaring(jpeg, 6000, 6000), Fault::TooLarge, true},
        {"over max_picture_bytes", over_limit, Fault::TooLarge, true},
        {"garbled data, to be turned", garbled, Fault::Undecodable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)fit_picture(c.bytes, {});
            ADD_FAILURE() << "fitted";
        } catch (const PictureError& e) {
            EXPECT_STREQ(name(e.fault()), name(c.fault)) << e.what();
            EXPECT_STRNE(e.what(), "");
        }
        if (c.seen_in_headers) {
            try {
                (void)assess_picture(c.bytes, {});
                ADD_FAILURE() << "assessed";
            } catch (const PictureError& e) {
                EXPECT_STREQ(name(e.fault()), name(c.fault)) << e.what();
            }
        } else {
            // The garbled data shows only when it is decoded, so the assessment has to pass it.
            EXPECT_NO_THROW((void)assess_picture(c.bytes, {}));
        }
        // A preview reports a bad picture as an empty optional. The call stands outside the try
        // blocks, so an exception from it fails the test.
        EXPECT_FALSE(preview_picture(c.bytes, 64));
    }
}

TEST(PreviewPicture, IsUprightAndSmall) {
    const Corners corners = stored_corners[6];
    const std::string source = test::with_segment(
        test::encode_jpeg(test::marked(640, 480, corners.red, corners.blue)),
        test::exif_segment(6));
    // The stored 640 x 480 is 480 x 640 upright, and 160 / 640 is a quarter, hence 120 x 160.
    const auto preview = preview_picture(source, 160);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 120);
    EXPECT_EQ(preview->height, 160);
    const Rgb out = test::decode_jpeg_rgb(preview->jpeg);
    ASSERT_EQ(out.width, 120);
    EXPECT_TRUE(is_red(out, 0, 0, 12, 12));
    EXPECT_TRUE(is_blue(out, 108, 0, 120, 12));
    // The pixels themselves, before any encoding, are the preview's.
    const auto image = preview_image(source, 160);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120);
    EXPECT_EQ(image->height, 160);
    EXPECT_EQ(image->channels, 3);
    EXPECT_EQ(encode_jpeg(*image, 75), preview->jpeg);

    const auto png = preview_picture(test::encode_png(test::photo(100, 50, 10)), 160);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 100);  // never enlarged
    EXPECT_EQ(png->height, 50);
}

TEST(FitPicture, RunsOnSeveralThreadsAtOnce) {
    // Small pictures, each turned and scaled: the sanitizer builds run this too.
    const FitLimits limits{400, 500 * 1024};
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i)
        sources.push_back(test::with_segment(test::encode_jpeg(test::photo(640, 480, 20 + i)),
                                             test::exif_segment(1 + i)));
    std::vector<Fitted> alone;
    for (const auto& s : sources) alone.push_back(fit_picture(s, limits));
    // Sized before the threads start: each writes its own element, and growing the vector
    // meanwhile would move them.
    std::vector<Fitted> together(sources.size());
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it; the vectors and limits are
    // captured by reference and outlive the threads, which are joined below.
    for (std::size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] { together[i] = fit_picture(sources[i], limits); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(together[i].jpeg, alone[i].jpeg);
}

}  // namespace
}  // namespace brinmoor::picture
