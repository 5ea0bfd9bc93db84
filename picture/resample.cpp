#include "picture/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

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
// the `taps` pixels from there (zero past its own run).
struct Contributions {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int32_t> weights;  // taps per target pixel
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
        std::int32_t* out = &c.weights[static_cast<std::size_t>(i) * c.taps];
        std::int32_t total = 0;
        int biggest = 0;
        for (int k = 0; k < n; ++k) {
            out[k] = static_cast<std::int32_t>(
                std::lround(w[static_cast<std::size_t>(k)] / sum * (1 << weight_bits)));
            total += out[k];
            if (out[k] > out[biggest]) biggest = k;
        }
        // The weights sum to exactly one, so a flat area stays flat.
        out[biggest] += (1 << weight_bits) - total;
        c.first[static_cast<std::size_t>(i)] = left;
    }
    return c;
}

unsigned char clamp_pixel(std::int32_t sum) {
    const std::int32_t v = (sum + (1 << (weight_bits - 1))) >> weight_bits;
    return static_cast<unsigned char>(std::clamp<std::int32_t>(v, 0, 255));
}

Image vertical(const Image& src, int height) {
    const Contributions c = contributions(src.height, height);
    Image out = make_image(src.width, height, src.channels);
    const std::size_t n = src.stride();
    std::vector<std::int32_t> sum(n);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        const int first = c.first[static_cast<std::size_t>(y)];
        const std::int32_t* w = &c.weights[static_cast<std::size_t>(y) * c.taps];
        for (int k = 0; k < c.taps && first + k < src.height; ++k) {
            const std::int32_t weight = w[k];
            if (weight == 0) continue;
            const unsigned char* row = src.row(first + k);
            for (std::size_t i = 0; i < n; ++i) sum[i] += weight * row[i];
        }
        unsigned char* target = out.row(y);
        for (std::size_t i = 0; i < n; ++i) target[i] = clamp_pixel(sum[i]);
    }
    return out;
}

template <int Channels>
void horizontal_rows(const Image& src, Image& out, const Contributions& c) {
    for (int y = 0; y < src.height; ++y) {
        const unsigned char* row = src.row(y);
        unsigned char* target = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            const int first = c.first[static_cast<std::size_t>(x)];
            const int n = std::min(c.taps, src.width - first);
            const std::int32_t* w = &c.weights[static_cast<std::size_t>(x) * c.taps];
            const unsigned char* p = row + static_cast<std::size_t>(first) * Channels;
            std::int32_t sum[Channels] = {};
            for (int k = 0; k < n; ++k, p += Channels)
                for (int ch = 0; ch < Channels; ++ch) sum[ch] += w[k] * p[ch];
            for (int ch = 0; ch < Channels; ++ch)
                target[static_cast<std::size_t>(x) * Channels + ch] = clamp_pixel(sum[ch]);
        }
    }
}

Image horizontal(const Image& src, int width) {
    const Contributions c = contributions(src.width, width);
    Image out = make_image(width, src.height, src.channels);
    if (src.channels == 1) {
        horizontal_rows<1>(src, out, c);
    } else {
        horizontal_rows<3>(src, out, c);
    }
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

}  // namespace brinmoor::picture
