/*
 * Decodes a JPEG with libjpeg, either whole into an Image or row by row through JpegRows, at the
 * smallest eighth scale that still meets a minimum long side. Both ways start in begin, which
 * reads the header, refuses what is too large or CMYK and fixes the output size; rows are then
 * read until the decoder finishes. libjpeg errors jump back into start, read_rows or read_row,
 * which only report failure, and fail turns the state in ErrorManager into a PictureError.
 */
#include "picture/jpeg_decode.h"

#include <algorithm>
#include <string>

#include "picture/jpeg_errors.h"
#include "picture/picture_error.h"
#include "picture/picture_limits.h"

namespace brinmoor::picture {

namespace {

using jpeg_errors::ErrorManager;

// libjpeg calls this while it works. A progressive file can hold a great many scans for few
// pixels, so going over max_jpeg_scans is raised as a decoder error.
void on_progress(j_common_ptr info) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > max_jpeg_scans) {
        info->err->msg_code = JERR_NOTIMPL;
        jpeg_errors::on_error(info);
    }
}

}  // namespace

struct JpegRows::Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    bool created = false;
    Decoder() = default;
    // cinfo points at err and progress in the same object, so a copy would point into the
    // original.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

using Decoder = JpegRows::Decoder;

enum class Step { Ok, Failed, TooLarge, Cmyk };

// The scale's numerator n (of n/8).
unsigned scale_for(int width, int height, int min_long_side) noexcept {
    const long long long_side = std::max(width, height);
    if (min_long_side <= 0 || long_side <= min_long_side) return 8;
    // Rounds up as libjpeg does. For 4000 x 3000 and a minimum of 1000, n = 1 gives 500 and n = 2
    // gives 1000, so 2/8 is taken.
    for (unsigned n = 1; n < 8; ++n)
        if ((long_side * n + 7) / 8 >= min_long_side) return n;
    return 8;
}

// Reads the header and starts decoding at the reduced scale.
Step start(Decoder& d, std::string_view bytes, int min_long_side) {
    d.cinfo.err = jpeg_errors::install(d.err);
    // The jump target is valid only while the function that set it runs, so read_rows and read_row
    // set their own. A jump runs no destructors; keep objects that own memory out of these
    // functions.
    if (setjmp(d.err.jump)) return Step::Failed;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // These settings follow the create call, which clears cinfo apart from err and client_data.
    d.cinfo.mem->max_memory_to_use = max_jpeg_memory;
    d.progress.progress_monitor = on_progress;
    d.cinfo.progress = &d.progress;
    // The source keeps a pointer and does not copy: bytes must stay valid while decoding goes on,
    // with JpegRows until its last read.
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return Step::Failed;
    const JDIMENSION w = d.cinfo.image_width, h = d.cinfo.image_height;
    if (!within_pixel_limits(w, h)) return Step::TooLarge;
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: return Step::Cmyk;
        default: d.cinfo.out_color_space = JCS_RGB; break;
    }
    d.cinfo.scale_num = scale_for(static_cast<int>(w), static_cast<int>(h), min_long_side);
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.cinfo);
    return Step::Ok;
}

// Reads every row into the image (sized for the output already).
bool read_rows(Decoder& d, Image& image) {
    if (setjmp(d.err.jump)) return false;
    JSAMPROW rows[16];
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // libjpeg may deliver fewer rows than asked, so each round starts from output_scanline and
        // points rows anew.
        const JDIMENSION first = d.cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, d.cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = image.row(static_cast<int>(first + i));
        jpeg_read_scanlines(&d.cinfo, rows, count);
        // A picture whose data has run out is refused at once, not filled with grey.
        if (d.err.cut_short || d.err.corrupt) return false;
    }
    jpeg_finish_decompress(&d.cinfo);
    return !d.err.cut_short && !d.err.corrupt;
}

// Reads the next row; after the last, finishes.
bool read_row(Decoder& d, unsigned char* row) {
    if (setjmp(d.err.jump)) return false;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) return false;
    if (d.err.cut_short || d.err.corrupt) return false;
    // jpeg_finish_decompress raises an error while rows are left, so it waits for the last one.
    if (d.cinfo.output_scanline < d.cinfo.output_height) return true;
    jpeg_finish_decompress(&d.cinfo);
    return !d.err.cut_short && !d.err.corrupt;
}

[[noreturn]] void fail(const Decoder& d) {
    if (d.err.cut_short) throw PictureError(Fault::CutShort, "the JPEG's data ends before its last row");
    if (d.err.corrupt) throw PictureError(Fault::Undecodable, "the JPEG's data is broken off by a marker");
    if (d.err.code == JERR_OUT_OF_MEMORY)
        throw PictureError(Fault::TooLarge, "the JPEG needs more memory than a face picture");
    std::string detail = "the JPEG does not decode";
    // fail also serves cases where libjpeg raised nothing, such as the component count in begin,
    // so the message may be empty.
    if (d.err.message[0] != '\0') detail += std::string(": ") + d.err.message;
    throw PictureError(Fault::Undecodable, detail);
}

// Starts the decoder; throws for what its headers show.
void begin(Decoder& d, std::string_view bytes, int min_long_side) {
    switch (start(d, bytes, min_long_side)) {
        case Step::Ok: break;
        case Step::TooLarge:
            throw PictureError(Fault::TooLarge, "the JPEG's dimensions are over the decoder's limits");
        case Step::Cmyk: throw PictureError(Fault::Undecodable, "a CMYK JPEG, which cannot be shown");
        case Step::Failed: fail(d);
    }
    if (d.cinfo.output_components != 1 && d.cinfo.output_components != 3) fail(d);
}

}  // namespace

JpegRows::JpegRows(std::string_view bytes, int min_long_side) : d_(std::make_unique<Decoder>()) {
    begin(*d_, bytes, min_long_side);
}

JpegRows::~JpegRows() = default;

int JpegRows::width() const noexcept { return static_cast<int>(d_->cinfo.output_width); }
int JpegRows::height() const noexcept { return static_cast<int>(d_->cinfo.output_height); }
int JpegRows::channels() const noexcept { return d_->cinfo.output_components; }

void JpegRows::read(unsigned char* row) {
    // After the last row read_row has finished the decoder, so a further read is refused before it
    // reaches libjpeg.
    if (d_->cinfo.output_scanline >= d_->cinfo.output_height)
        throw PictureError(Fault::Undecodable, "a row asked for past the JPEG's last");
    if (!read_row(*d_, row)) fail(*d_);
}

ScaledSize jpeg_scaled_size(int width, int height, int min_long_side) noexcept {
    // Uses the same choice of scale as start, so the size is known without decoding: 4000 x 3000
    // with a minimum of 1000 gives 1000 x 750.
    const long long n = scale_for(width, height, min_long_side);
    return {static_cast<int>((width * n + 7) / 8), static_cast<int>((height * n + 7) / 8)};
}

Image decode_jpeg(std::string_view bytes, int min_long_side) {
    Decoder d;
    begin(d, bytes, min_long_side);
    Image image = make_image(static_cast<int>(d.cinfo.output_width),
                             static_cast<int>(d.cinfo.output_height), d.cinfo.output_components);
    if (!read_rows(d, image)) fail(d);
    return image;
}

}  // namespace brinmoor::picture
