/*
 * Measures work by processor time and makes the sample data it is measured on. The timing path
 * runs from report through interleave, which first sizes a batch for each case and then lets the
 * cases take turns, keeping a time per call for each round. The sample texts depend only on their
 * arguments, so repeated runs handle the same bytes. Figure summarises values that a caller has
 * collected itself, picking the middle one as interleave does.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/json/json.h"

namespace brinmoor::bench {

namespace {

// The processor time of this thread: on a machine shared with builds the
// wall clock mostly shows the waiting for a processor.
double thread_seconds() {
    timespec t{};
    // Work that a case hands to other threads is not counted here.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The total includes the call through std::function, which weighs on very short work.
double seconds_for(const std::function<void()>& work, std::size_t calls) {
    const double start = thread_seconds();
    for (std::size_t i = 0; i < calls; ++i) work();
    return thread_seconds() - start;
}

}  // namespace

std::vector<Timing> interleave(const std::vector<Case>& cases, int rounds, double batch_seconds) {
    const std::size_t n = cases.size();
    std::vector<std::size_t> calls(n);
    for (std::size_t c = 0; c < n; ++c) {
        cases[c].work();  // warm caches and the allocator
        // The floor keeps the division below from dividing by zero when the clock shows no
        // progress. With a batch of 0.004 s, work of 0.0005 s gets 8 calls, while work of 0.01 s
        // gives 0.4, cut to 0 and raised to 1.
        const double once = std::max(seconds_for(cases[c].work, 1), 1e-9);
        calls[c] = std::max<std::size_t>(1, static_cast<std::size_t>(batch_seconds / once));
    }
    std::vector<std::vector<double>> per_call(n);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            // With three cases, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no case keeps
            // the same neighbour in time or the first place.
            const std::size_t c = (static_cast<std::size_t>(r) + k) % n;
            per_call[c].push_back(seconds_for(cases[c].work, calls[c]) /
                                  static_cast<double>(calls[c]));
        }
    }
    std::vector<Timing> out(n);
    for (std::size_t c = 0; c < n; ++c) {
        std::vector<double>& t = per_call[c];
        std::sort(t.begin(), t.end());
        // Needs at least one round, as front() has no element otherwise. Of 15 sorted times the
        // median is the one at index 7; an even count takes the upper of the two middle ones.
        out[c] = {t.front(), t[t.size() / 2]};
    }
    return out;
}

std::vector<Timing> report(const std::string& title, const std::vector<Case>& cases, int rounds,
                           double batch_seconds) {
    const std::vector<Timing> t = interleave(cases, rounds, batch_seconds);
    std::printf("\n== %s\n", title.c_str());
    std::printf("%-34s %11s %11s %10s %9s %9s\n", "", "best cpu us", "median", "MB/s", "x base",
                "(median)");
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::printf("%-34s %11.2f %11.2f ", cases[c].name.c_str(), t[c].best * 1e6,
                    t[c].median * 1e6);
        if (cases[c].bytes != 0)
            std::printf("%10.0f ", static_cast<double>(cases[c].bytes) / t[c].best / 1e6);
        else
            std::printf("%10s ", "-");
        // The first case is the divisor, so its own row shows 1.00.
        std::printf("%9.2f %9.2f\n", t[c].best / t[0].best, t[c].median / t[0].median);
    }
    return t;
}

void copy_bytes(std::string& dst, const std::string& src) {
    // memcpy does not grow dst, which must already hold at least src.size() bytes.
    std::memcpy(dst.data(), src.data(), src.size());
    keep(dst.data());
}

std::string base64_text(std::size_t length, unsigned seed) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s(length, 'A');
    std::uint32_t x = seed;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // The low bits of this generator repeat after few steps, the lowest merely alternating, so
        // the index comes from bits 16 to 21.
        c = alphabet[(x >> 16) & 63];
    }
    return s;
}

std::string with_line_breaks(std::string_view text) {
    std::string out;
    // Two bytes for every 76 characters is size / 38, and the extra 2 covers a short last line,
    // which gets its CR LF too. For 200 characters that reserves 207, and 206 are used.
    out.reserve(text.size() + text.size() / 38 + 2);
    for (std::size_t i = 0; i < text.size(); i += 76) {
        out.append(text.substr(i, 76));
        out += "\r\n";
    }
    return out;
}

std::string detail_reply(std::size_t face_chars) {
    using namespace json;
    Object face{{"faceId", "F-1"},
                {"orgimg", "data:image/jpeg;base64," + base64_text(face_chars)}};
    Object data{{"personId", "P-000001"},
                {"name", "山田\u3000太郎"},
                {"faces", Array{Value(std::move(face))}}};
    return write_utf8(
        Object{{"code", integer(0)}, {"msg", "success"}, {"data", Value(std::move(data))}});
}

std::string list_reply(std::size_t records) {
    using namespace json;
    static const char* const names[] = {"山田\u3000太郎", "佐藤花子", "Tanaka Ichiro"};
    Array list;
    list.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        // Starting at 100000 keeps the number at six digits for up to 900,000 records, so the
        // fields cut from it keep their length. Record 123 gives 100123 and the phone
        // 090-1001-0123.
        const std::string n = std::to_string(100000 + i);
        list.push_back(Object{{"personId", "a3f1c2d4-" + n + "-4e5f-8a9b"},
                              {"userId", "U" + n},
                              {"name", names[i % 3]},
                              {"sex", integer(static_cast<long long>(i % 2))},
                              {"idcard", "4401" + n + n},
                              {"phone", "090-" + n.substr(0, 4) + "-" + n.substr(2, 4)},
                              {"email", "user" + n + "@example.com"},
                              {"department", "営業部"},
                              {"temperature", decimal_text("36.5")},
                              {"faceNum", integer(1)},
                              {"createTime", "2024-05-01 08:30:00"},
                              {"expired", false}});
    }
    return write_utf8(Object{{"code", integer(0)},
                             {"msg", "success"},
                             {"data", Value(std::move(list))},
                             {"total", integer(static_cast<long long>(records))}});
}

long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // strtol skips the blanks after the six-character label and stops at the unit. Without such a
    // line, or without the file, the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double Figure::best() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Figure::median() const {
    // Sorts a copy, so values stays in the order of the rounds.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace brinmoor::bench
