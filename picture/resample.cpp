#include "picture/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brinmoor::picture {

namespace {

constexpr int weight_bits = 14;
constexpr double lobes = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x) {
    x = std::fabs(x);
    return x < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
}

// For each target pixel, the first source pixel it takes and the weights of
// the `taps` pixels from there (zero past its own run). The first pixels never
// go back from one target pixel to the next, so rows can be taken in order.
struct Contributions {
    int taps = 0;
    std::vector<int> first;
    // taps per target pixel: 16 bits hold them (one is 1 << weight_bits),
    // and two of them pair for a vectorised multiply-add.
    std::vector<std::int16_t> weights;
};

Contributions contributions(int source, int target) {
    Contributions c;
    const double scale = static_cast<double>(source) / target;
    const double support = lobes * scale;
    c.taps = static_cast<int>(std::ceil(support)) * 2 + 2;
    c.first.resize(static_cast<std::size_t>(target));
    c.weights.assign(static_cast<std::size_t>(target) * c.taps, 0);
    std::vector<double> w(static_cast<std::size_t>(c.taps));
    for (int i = 0; i < target; ++i) {
        const double center = (i + 0.5) * scale;
        int left = std::max(0, static_cast<int>(std::floor(center - support)));
        const int right = std::min(source, static_cast<int>(std::ceil(center + support)));
        // Keeps the run within the taps, and (near the end) within the source.
        left = std::min(left, std::max(0, right - c.taps));
        const int n = std::min(c.taps, right - left);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[static_cast<std::size_t>(k)] = lanczos((left + k + 0.5 - center) / scale);
            sum += w[static_cast<std::size_t>(k)];
        }
        std::int16_t* out = &c.weights[static_cast<std::size_t>(i) * c.taps];
        std::int32_t total = 0;
        int biggest = 0;
        for (int k = 0; k < n; ++k) {
            out[k] = static_cast<std::int16_t>(
                std::lround(w[static_cast<std::size_t>(k)] / sum * (1 << weight_bits)));
            total += out[k];
            if (out[k] > out[biggest]) biggest = k;
        }
        // The weights sum to exactly one, so a flat area stays flat.
        out[biggest] = static_cast<std::int16_t>(out[biggest] + (1 << weight_bits) - total);
        c.first[static_cast<std::size_t>(i)] = left;
    }
    return c;
}

unsigned char clamp_pixel(std::int32_t sum) {
    const std::int32_t v = (sum + (1 << (weight_bits - 1))) >> weight_bits;
    return static_cast<unsigned char>(std::clamp<std::int32_t>(v, 0, 255));
}

// One target row of the vertical pass: the weighted sum of `count` source
// rows, n bytes each. The vectorised loop adds the same products in 32 bits
// as the plain one, so both give the same bytes.
void weighted_rows(const unsigned char* const* rows, const std::int16_t* w, int count,
                   std::size_t n, unsigned char* target) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (weight_bits - 1));
    for (; i + 16 <= n; i += 16) {
        __m128i acc[4] = {zero, zero, zero, zero};
        for (int k = 0; k < count; k += 2) {
            // Two rows at once: their bytes interleaved, times a pair of weights.
            const bool pair = k + 1 < count;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b =
                pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : zero;
            const std::uint32_t wa = static_cast<std::uint16_t>(w[k]);
            const std::uint32_t wb = static_cast<std::uint16_t>(pair ? w[k + 1] : 0);
            const __m128i weights = _mm_set1_epi32(static_cast<int>(wb << 16 | wa));
            const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
            acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weights));
            acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weights));
            acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weights));
            acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weights));
        }
        for (__m128i& v : acc) v = _mm_srai_epi32(_mm_add_epi32(v, half), weight_bits);
        const __m128i pixels = _mm_packus_epi16(_mm_packs_epi32(acc[0], acc[1]),
                                                _mm_packs_epi32(acc[2], acc[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), pixels);
    }
#endif
    for (; i < n; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k) sum += w[k] * rows[k][i];
        target[i] = clamp_pixel(sum);
    }
}

// Target row y of the vertical pass from the source rows it takes; row(k) is
// source row first + k. `rows` is scratch of taps entries.
template <class Row>
void vertical_row(const Contributions& c, int y, int source_height, std::size_t n, const Row& row,
                  std::vector<const unsigned char*>& rows, unsigned char* target) {
    const int first = c.first[static_cast<std::size_t>(y)];
    const int count = std::min(c.taps, source_height - first);
    for (int k = 0; k < count; ++k) rows[static_cast<std::size_t>(k)] = row(k);
    weighted_rows(rows.data(), &c.weights[static_cast<std::size_t>(y) * c.taps], count, n, target);
}

template <int Channels>
void horizontal_row(const Contributions& c, int source_width, int width, const unsigned char* row,
                    unsigned char* target) {
    for (int x = 0; x < width; ++x) {
        const int first = c.first[static_cast<std::size_t>(x)];
        const int n = std::min(c.taps, source_width - first);
        const std::int16_t* w = &c.weights[static_cast<std::size_t>(x) * c.taps];
        const unsigned char* p = row + static_cast<std::size_t>(first) * Channels;
        std::int32_t sum[Channels] = {};
        for (int k = 0; k < n; ++k, p += Channels)
            for (int ch = 0; ch < Channels; ++ch) sum[ch] += w[k] * p[ch];
        for (int ch = 0; ch < Channels; ++ch)
            target[static_cast<std::size_t>(x) * Channels + ch] = clamp_pixel(sum[ch]);
    }
}

// The horizontal pass over rows of one width. With SSE2 each row is split
// into a plane per channel and each target sample is one run of multiply-adds
// over weights padded to whole vectors (zero past a pixel's run, the plane
// zero past its end), which adds the same products as the plain loop.
class HorizontalPass {
public:
    HorizontalPass(int source_width, int width, int channels)
        : c_(contributions(source_width, width)), source_width_(source_width), width_(width),
          channels_(channels) {
#if defined(__SSE2__)
        padded_taps_ = (c_.taps + 7) / 8 * 8;
        padded_.assign(static_cast<std::size_t>(width) * padded_taps_, 0);
        for (int x = 0; x < width; ++x)
            std::copy_n(&c_.weights[static_cast<std::size_t>(x) * c_.taps], c_.taps,
                        &padded_[static_cast<std::size_t>(x) * padded_taps_]);
        plane_size_ = static_cast<std::size_t>(source_width) + padded_taps_;
        planes_.assign(plane_size_ * static_cast<std::size_t>(channels), 0);
#endif
    }

    void run(const unsigned char* row, unsigned char* target) {
#if defined(__SSE2__)
        for (int ch = 0; ch < channels_; ++ch) {
            unsigned char* plane = &planes_[plane_size_ * static_cast<std::size_t>(ch)];
            for (int x = 0; x < source_width_; ++x)
                plane[x] = row[static_cast<std::size_t>(x) * channels_ + ch];
        }
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < width_; ++x) {
            const std::size_t first = static_cast<std::size_t>(c_.first[static_cast<std::size_t>(x)]);
            const std::int16_t* w = &padded_[static_cast<std::size_t>(x) * padded_taps_];
            for (int ch = 0; ch < channels_; ++ch) {
                const unsigned char* p = &planes_[plane_size_ * static_cast<std::size_t>(ch) + first];
                __m128i acc = zero;
                for (int k = 0; k < padded_taps_; k += 8) {
                    const __m128i pixels = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
                    acc = _mm_add_epi32(
                        acc, _mm_madd_epi16(pixels, _mm_loadu_si128(
                                                        reinterpret_cast<const __m128i*>(w + k))));
                }
                acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
                acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
                target[static_cast<std::size_t>(x) * channels_ + ch] =
                    clamp_pixel(_mm_cvtsi128_si32(acc));
            }
        }
#else
        if (channels_ == 1) {
            horizontal_row<1>(c_, source_width_, width_, row, target);
        } else {
            horizontal_row<3>(c_, source_width_, width_, row, target);
        }
#endif
    }

private:
    Contributions c_;
    int source_width_, width_, channels_;
#if defined(__SSE2__)
    int padded_taps_ = 0;
    std::vector<std::int16_t> padded_;
    std::size_t plane_size_ = 0;
    std::vector<unsigned char> planes_;
#endif
};

Image vertical(const Image& src, int height) {
    const Contributions c = contributions(src.height, height);
    Image out = make_image(src.width, height, src.channels);
    std::vector<const unsigned char*> rows(static_cast<std::size_t>(c.taps));
    for (int y = 0; y < height; ++y) {
        const int first = c.first[static_cast<std::size_t>(y)];
        vertical_row(c, y, src.height, src.stride(), [&](int k) { return src.row(first + k); }, rows,
                     out.row(y));
    }
    return out;
}

Image horizontal(const Image& src, int width) {
    HorizontalPass pass(src.width, width, src.channels);
    Image out = make_image(width, src.height, src.channels);
    for (int y = 0; y < src.height; ++y) pass.run(src.row(y), out.row(y));
    return out;
}

}  // namespace

Image resample(const Image& image, int width, int height) {
    width = std::clamp(width, 1, image.width);
    height = std::clamp(height, 1, image.height);
    if (width == image.width && height == image.height) return image;
    // The vertical pass first: it runs over whole rows, which the compiler
    // vectorises, and leaves fewer rows for the horizontal one.
    if (height == image.height) return horizontal(image, width);
    Image rows = vertical(image, height);
    if (width == image.width) return rows;
    return horizontal(rows, width);
}

Image resample_rows(int source_width, int source_height, int channels, const RowReader& next,
                    int width, int height) {
    width = std::clamp(width, 1, source_width);
    height = std::clamp(height, 1, source_height);
    const std::size_t stride =
        static_cast<std::size_t>(source_width) * static_cast<std::size_t>(channels);
    Image out = make_image(width, height, channels);
    const bool narrower = width != source_width;
    std::optional<HorizontalPass> across;
    if (narrower) across.emplace(source_width, width, channels);
    // Each target row made from its vertical pass (or its own source row) by
    // the horizontal pass, or taken as it is.
    const auto finish_row = [&](const unsigned char* row, int y) {
        if (narrower) {
            across->run(row, out.row(y));
        } else {
            std::memcpy(out.row(y), row, stride);
        }
    };
    if (height == source_height) {
        std::vector<unsigned char> row(stride);
        for (int y = 0; y < height; ++y) {
            next(row.data());
            finish_row(row.data(), y);
        }
        return out;
    }
    // The source rows a target row takes, source row r in slot r % taps: a
    // target row's run starts at or after the one before's.
    const Contributions down = contributions(source_height, height);
    const auto taps = static_cast<std::size_t>(down.taps);
    std::vector<unsigned char> window(taps * stride);
    const auto slot = [&](int r) { return window.data() + static_cast<std::size_t>(r) % taps * stride; };
    std::vector<const unsigned char*> rows(taps);
    std::vector<unsigned char> between(narrower ? stride : 0);  // a row of the vertical pass
    int read = 0;
    for (int y = 0; y < height; ++y) {
        const int first = down.first[static_cast<std::size_t>(y)];
        const int last = std::min(source_height, first + down.taps);
        for (; read < last; ++read) next(slot(read));
        unsigned char* target = narrower ? between.data() : out.row(y);
        vertical_row(down, y, source_height, stride, [&](int k) { return slot(first + k); }, rows,
                     target);
        if (narrower) finish_row(target, y);
    }
    // Any rows after the last one taken are read all the same: the source is
    // read to its end, where a cut-short file shows.
    for (; read < source_height; ++read) next(slot(read));
    return out;
}

}  // namespace brinmoor::picture
