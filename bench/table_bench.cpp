// Times writing out.csv for a large person list against writing the same bytes
// with one fwrite, and 100,000 records against 10,000. Prints the figures; it
// neither passes nor fails. Build with optimisation for meaningful numbers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "json.h"
#include "person_table.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::json::Value;
namespace json = brinmoor::json;

// Records of 15 to 20 members of every kind a terminal sends: texts (Japanese,
// with commas and quotes now and then), integers, decimals, true and false,
// null, arrays and nested objects; some members only in some records.
Value make_records(std::size_t count) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> percent(0, 99);
    json::Array records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        json::Object r;
        r.emplace_back("personId", "P" + n);
        r.emplace_back("userId", "U" + std::to_string(100000 + i));
        r.emplace_back("name", "山田\u3000太郎" + n);
        r.emplace_back("age", json::integer(18 + static_cast<long long>(i % 60)));
        r.emplace_back("temperature", json::decimal_text("36." + std::to_string(i % 10)));
        r.emplace_back("enabled", i % 3 != 0);
        r.emplace_back("registered", "2021-01-05T10:20:" + std::to_string(10 + i % 50));
        r.emplace_back("department", percent(random) < 10 ? "営業部, 東京" : "開発部");
        r.emplace_back("note", json::Null{});
        r.emplace_back("cardNo", json::integer_text("12345678901234567890" + n));
        r.emplace_back("groups", json::Array{Value("g" + std::to_string(i % 7)), Value("all")});
        r.emplace_back("face",
                       json::Object{{"width", json::integer(640)},
                                    {"height", json::integer(480)},
                                    {"box", json::Object{{"x", json::decimal_text("0.25")},
                                                         {"y", json::decimal_text("1e-05")}}}});
        r.emplace_back("score", json::decimal_text(std::to_string(i % 1000) + ".125"));
        if (percent(random) < 80) r.emplace_back("phone", "090-" + std::to_string(1000 + i % 9000));
        if (percent(random) < 50) r.emplace_back("email", "user" + n + "@example.com");
        if (percent(random) < 50)
            r.emplace_back("level", json::integer(static_cast<long long>(i % 5)));
        if (percent(random) < 30) r.emplace_back("remark", "say \"hello\"");
        records.emplace_back(std::move(r));
    }
    return Value(std::move(records));
}

// The best of rounds runs of work, in seconds of the steady clock and of the
// processor time (std::clock): on a busy machine the second shows the work
// itself, the first also the waiting for a processor.
struct Timing {
    double wall = 1e300, cpu = 1e300;
};

Timing best_of(int rounds, const std::function<void()>& work) {
    Timing best;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        work();
        const std::clock_t cpu_end = std::clock();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best.wall = std::min(best.wall, took.count());
        best.cpu = std::min(best.cpu, static_cast<double>(cpu_end - cpu_start) / CLOCKS_PER_SEC);
    }
    return best;
}

void fwrite_whole(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path.string());
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("table_bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path table = dir / "out.csv", plain = dir / "plain.csv";

    const Value small = make_records(10'000);
    const Value large = make_records(100'000);

    const Timing small_t = best_of(10, [&] { brinmoor::write_person_table(small, table); });
    const Timing large_t = best_of(5, [&] { brinmoor::write_person_table(large, table); });

    std::ifstream in(table, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const Timing fwrite_t = best_of(10, [&] { fwrite_whole(plain, bytes); });

    std::printf("out.csv of 100000 records, %.1f MB\n", static_cast<double>(bytes.size()) / 1e6);
    std::printf("%-22s %10s %10s\n", "", "wall", "processor");
    std::printf("%-22s %9.4fs %9.4fs\n", "100000 records", large_t.wall, large_t.cpu);
    std::printf("%-22s %9.4fs %9.4fs\n", "10000 records", small_t.wall, small_t.cpu);
    std::printf("%-22s %9.4fs %9.4fs\n", "one fwrite, same bytes", fwrite_t.wall, fwrite_t.cpu);
    std::printf("%-22s %10.0f %10.0f\n", "records per second", 100'000 / large_t.wall,
                100'000 / large_t.cpu);
    std::printf("%-22s %10.1f %10.1f\n", "table / fwrite", large_t.wall / fwrite_t.wall,
                large_t.cpu / fwrite_t.cpu);
    std::printf("%-22s %10.1f %10.1f  (linear is 10)\n", "100k / 10k", large_t.wall / small_t.wall,
                large_t.cpu / small_t.cpu);

    fs::remove_all(dir);
    return 0;
}
