// Times writing out.csv for a large person list against writing the same bytes
// with one fwrite, and 100,000 records against 10,000, all taking turns in the
// same rounds. Prints the figures; it neither passes nor fails.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "core/json/json.h"
#include "core/table/person_table.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::json::Value;
namespace json = brinmoor::json;

// Records of 15 to 20 members of every kind a terminal sends: texts (Japanese,
// with commas and quotes now and then), integers, decimals, true and false,
// null, arrays and nested objects; some members only in some records.
Value make_records(std::size_t count) {
    // The fixed seed gives the same records on every run. It also makes a shorter list equal to
    // the beginning of a longer one, so the two sizes differ in length and not in kind.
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
        // Ages run from 18 to 77 and then repeat.
        r.emplace_back("age", json::integer(18 + static_cast<long long>(i % 60)));
        r.emplace_back("temperature", json::decimal_text("36." + std::to_string(i % 10)));
        r.emplace_back("enabled", i % 3 != 0);
        // The seconds run from 10 to 59, so they have two digits without padding.
        r.emplace_back("registered", "2021-01-05T10:20:" + std::to_string(10 + i % 50));
        // About one in ten has a comma, which a CSV field can hold only inside quotes.
        r.emplace_back("department", percent(random) < 10 ? "営業部, 東京" : "開発部");
        r.emplace_back("note", json::Null{});
        // At least 21 digits, more than a 64-bit integer can hold, so the number is given as text.
        r.emplace_back("cardNo", json::integer_text("12345678901234567890" + n));
        r.emplace_back("groups", json::Array{Value("g" + std::to_string(i % 7)), Value("all")});
        // Objects two levels deep, with one decimal written with an exponent.
        r.emplace_back("face",
                       json::Object{{"width", json::integer(640)},
                                    {"height", json::integer(480)},
                                    {"box", json::Object{{"x", json::decimal_text("0.25")},
                                                         {"y", json::decimal_text("1e-05")}}}});
        // Record 1234 gets 234.125.
        r.emplace_back("score", json::decimal_text(std::to_string(i % 1000) + ".125"));
        // From here on a member may be absent, so records differ in their set of members. Each
        // condition draws its own number, and adding or moving a draw changes the later records.
        if (percent(random) < 80) r.emplace_back("phone", "090-" + std::to_string(1000 + i % 9000));
        if (percent(random) < 50) r.emplace_back("email", "user" + n + "@example.com");
        if (percent(random) < 50)
            r.emplace_back("level", json::integer(static_cast<long long>(i % 5)));
        // Quotes inside a text must be doubled in CSV, a different case from the comma above.
        if (percent(random) < 30) r.emplace_back("remark", "say \"hello\"");
        records.emplace_back(std::move(r));
    }
    return Value(std::move(records));
}

void fwrite_whole(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path.string());
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also reports errors that show only when the buffered bytes are flushed.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

// Binary mode keeps the bytes as they are on disk, so the size and the plain copy match the table
// exactly.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int main() {
    // A random suffix keeps runs at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("table_bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path table = dir / "out.csv", plain = dir / "plain.csv";

    const Value small = make_records(10'000);
    const Value large = make_records(100'000);
    // Written once before the timing to get the bytes that the plain writes repeat. Both sizes use
    // the same path, so the large file must be read before the small one replaces it.
    brinmoor::write_person_table(large, table);
    const std::string large_bytes = read_file(table);
    brinmoor::write_person_table(small, table);
    const std::string small_bytes = read_file(table);

    using brinmoor::bench::Case;
    // The order of the cases matters: the figures below pick them by position, 0 and 3 for the
    // plain writes, 1 and 2 for the tables of 100,000 and 10,000. The lambdas hold references to
    // the locals of main.
    const auto t = brinmoor::bench::report(
        "out.csv of 100,000 records (" + std::to_string(large_bytes.size()) +
            " bytes) and of 10,000, beside one fwrite of the same bytes",
        {{"one fwrite, 100,000 records", [&] { fwrite_whole(plain, large_bytes); },
          large_bytes.size()},
         {"write_person_table, 100,000", [&] { brinmoor::write_person_table(large, table); },
          large_bytes.size()},
         {"write_person_table, 10,000", [&] { brinmoor::write_person_table(small, table); },
          small_bytes.size()},
         {"one fwrite, 10,000 records", [&] { fwrite_whole(plain, small_bytes); },
          small_bytes.size()}},
        7, 0.05);
    // From the best time: 100,000 records in 0.5 s print as 200000.
    std::printf("records per second: %.0f (100,000), %.0f (10,000)\n", 100'000 / t[1].best,
                10'000 / t[2].best);
    // Both sides write the same bytes, so the quotient shows what building the table costs over
    // plain output; 3.00 means three times as long.
    std::printf("table / one fwrite: %.2f (100,000), %.2f (10,000)\n", t[1].best / t[0].best,
                t[2].best / t[3].best);
    // Ten times the records should take ten times as long. A figure well above 10 means that the
    // cost per record grows with the list.
    std::printf("100,000 / 10,000 records: %.2f (best), %.2f (median); linear is 10\n",
                t[1].best / t[2].best, t[1].median / t[2].median);

    // Removes both files along with the folder.
    fs::remove_all(dir);
    return 0;
}
