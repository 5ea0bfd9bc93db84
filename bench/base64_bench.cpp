// Times decoding 200 KB of Base64 text, as one line and in lines of 76 with
// CR LF, against copying the same text with memcpy. Prints the best of many
// runs; it neither passes nor fails. Build with optimisation for meaningful
// numbers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "base64.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best time of many runs in microseconds: the figure least disturbed by other
// work on the machine.
double best_of(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main() {
    constexpr std::size_t text_size = 200 * 1024;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(42);
    std::string line(text_size, 'A');
    for (auto& c : line) c = alphabet[random() % 64];
    std::string lines;
    for (std::size_t i = 0; i < line.size(); i += 76) lines += line.substr(i, 76) + "\r\n";

    std::string copy(text_size, '\0');
    volatile std::size_t sink = 0;
    const double memcpy_us = best_of(500, [&] {
        std::memcpy(copy.data(), line.data(), line.size());
        sink = sink + static_cast<unsigned char>(copy[random() % copy.size()]);
    });
    const double line_us = best_of(500, [&] { sink = sink + brinmoor::decode_base64(line).size(); });
    const double lines_us = best_of(500, [&] { sink = sink + brinmoor::decode_base64(lines).size(); });

    std::printf("memcpy of 200 KB:               %8.1f us\n", memcpy_us);
    std::printf("decode, one line:               %8.1f us  (%.1fx memcpy)\n", line_us, line_us / memcpy_us);
    std::printf("decode, lines of 76 with CR LF: %8.1f us  (%.1fx memcpy)\n", lines_us, lines_us / memcpy_us);
    return 0;
}
