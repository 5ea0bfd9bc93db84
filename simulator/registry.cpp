// The registry a simulated terminal serves: generated, loaded or built by hand.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "simulator/sim_random.h"
#include "simulator/terminal_simulator.h"

namespace brinmoor::sim {

namespace {

using json::Array;
using json::Object;
using json::Value;

// The length and order of these lists decide what a given draw picks, so editing one changes the
// registry that a seed generates.
const char* const family_names[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺",
                                     "中村", "小林", "加藤", "吉田", "山本", "松本", "井上",
                                     "木村", "林",   "斎藤", "清水", "山口", "森"};
const char* const given_names[] = {"太郎", "花子", "一郎", "美咲", "健太", "さくら", "大輔",
                                    "陽菜", "翔太", "結衣", "拓也", "七海", "蓮",   "葵",
                                    "悠真", "凛",   "誠",   "由美子"};
// Names written in katakana, as for staff from abroad.
const char* const katakana_names[] = {"マリア・ロドリゲス", "ジョン・スミス", "グエン・ヴァン・アン"};
const char* const departments[] = {"総務部", "営業部", "開発部", "製造部", "品質保証部", "警備室"};
const char* const remarks[] = {"夜間入館可", "来客用カード", "要付き添い"};

// N is deduced from the array, so the range of the draw follows the list when entries are added.
template <std::size_t N>
const char* pick(SplitMix& random, const char* const (&list)[N]) {
    return list[random.below(N)];
}

// Pads on the left and leaves longer numbers whole: 42 at width 4 gives "0042", 12345 stays
// "12345". The comparison comes first because the subtraction is unsigned and would wrap.
std::string zero_padded(std::uint64_t n, int width) {
    std::string digits = std::to_string(n);
    return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0,
                       '0') +
           digits;
}

// Turns one 64-bit draw into 16 hex digits, lowest four bits first, so a value ending in 1a starts
// the id with "a1".
std::string hex_id(SplitMix& random) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    std::uint64_t v = random.next();
    for (int i = 0; i < 16; ++i, v >>= 4) id += hex[v & 15];
    return id;
}

std::string japanese_name(SplitMix& random, std::size_t index) {
    // Indexes 12, 25, 38 and so on take a katakana name, which uses one draw where the other names
    // use two.
    if (index % 13 == 12) return pick(random, katakana_names);
    // Two statements fix the order of the draws; inside a single expression the compiler could
    // choose either order.
    std::string family = pick(random, family_names);
    std::string given = pick(random, given_names);
    // Terminals are often fed names with an ideographic space between the parts.
    return index % 3 == 0 ? family + "\u3000" + given : family + given;
}

std::string date_text(int year, int month, int day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// The list record and detail of the index-th generated person.
Person generated_person(SplitMix& random, std::size_t index, std::size_t face_bytes,
                        std::uint64_t seed) {
    // Persons share one random sequence, so adding, removing or moving a draw in this function
    // changes the rest of this person and those generated after it. The index % n tests below
    // spread the variations without using up draws.
    const std::string person_id = hex_id(random);
    const std::string user_id = std::to_string(1001 + index);
    const std::string name = japanese_name(random, index);
    const long long gender = static_cast<long long>(random.below(2));
    // Indexes 3, 10, 17 and so on get two or three faces, the others one.
    const std::size_t face_count = index % 7 == 3 ? 2 + random.below(2) : 1;

    Object record{{"personId", person_id}, {"userId", user_id}, {"name", name},
                  {"gender", json::integer(gender)}, {"department", pick(random, departments)}};
    // Indexes 2, 6, 10 and so on have no "card" member at all, rather than a null one.
    if (index % 4 != 2) {
        // The card is valid for five years, ending the day before the starting date comes round
        // again: 2020-04-01 to 2025-03-31.
        const int from_year = 2020 + static_cast<int>(random.below(5));
        record.emplace_back(
            "card",
            Object{{"no", zero_padded(random.below(100000000), 10)},
                   {"valid", Object{{"from", date_text(from_year, 4, 1) + " 00:00:00"},
                                    {"to", date_text(from_year + 5, 3, 31) + " 23:59:59"}}}});
    }
    if (index % 5 != 4)
        record.emplace_back("phone", "090-" + zero_padded(random.below(10000), 4) + "-" +
                                         zero_padded(random.below(10000), 4));
    if (index % 6 == 1) record.emplace_back("email", "user" + user_id + "@example.co.jp");
    // Thresholds are passed as text because a value such as 37.3 has no exact binary form.
    record.emplace_back("temperatureThreshold", json::decimal_text(index % 2 ? "37.5" : "37.3"));
    // Some firmware writes the similarity threshold with an exponent.
    record.emplace_back("similarity", json::decimal_text(index % 9 == 5 ? "8.5E-1" : "0.85"));
    record.emplace_back("enabled", index % 10 != 7);
    // Holds zero to two numbers from 1 to 8. The array is present even when empty, and a number
    // may occur twice.
    Array groups;
    for (std::uint64_t g = 0, n = random.below(3); g < n; ++g)
        groups.emplace_back(json::integer(static_cast<long long>(1 + random.below(8))));
    record.emplace_back("groups", std::move(groups));
    // Present for everyone but null except at indexes 6, 14, 22 and so on; only those use a draw.
    record.emplace_back("remark", index % 8 == 6 ? Value(pick(random, remarks)) : Value(json::Null{}));
    // Each index has its own span of 86400000 and the random part stays below that, so createTime
    // rises strictly from one person to the next.
    record.emplace_back("createTime",
                        json::integer(1700000000000LL + static_cast<long long>(index) * 86400000LL +
                                      static_cast<long long>(random.below(86400000))));
    record.emplace_back("faceCount", json::integer(static_cast<long long>(face_count)));

    Person person;
    Array faces;
    for (std::size_t f = 0; f < face_count; ++f) {
        // Faces get a seed of their own instead of drawing from random, so face_bytes changes only
        // the pictures. At most three faces fit within the step of 7, which keeps seeds distinct
        // within a registry: seed 1, index 3, third face gives 1000003 + 21 + 2 = 1000026.
        std::string jpeg = make_face_jpeg(face_bytes, seed * 1000003 + index * 7 + f);
        faces.emplace_back(Object{{"faceId", person_id + "-" + std::to_string(f + 1)},
                                  {"orgimg", jpeg_data_url(jpeg)}});
        // Moved only after the data URL was made from it; faces[f] holds the same bytes as the
        // detail's entry f.
        person.faces.push_back(std::move(jpeg));
    }
    person.detail = Object{{"personId", person_id},
                           {"userId", user_id},
                           {"name", name},
                           {"gender", json::integer(gender)},
                           {"faces", std::move(faces)}};
    person.record = std::move(record);
    return person;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("registry file " + path.string() + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("registry file " + path.string() + ": read failed");
    return text.str();
}

// A missing, non-text or undecodable picture gives an empty string rather than an error, so
// load_registry still adds an entry and the positions in faces match those in the detail.
std::string face_bytes(const Value& face) {
    const Value* orgimg = face.find("orgimg");
    if (!orgimg || !orgimg->is_string()) return {};
    return decode_jpeg_data_url(orgimg->as_string()).value_or(std::string());
}

}  // namespace

// Read from the list record, not the detail; empty when the member is missing or not a string.
std::string Person::person_id() const {
    const Value* id = record.find("personId");
    return id && id->is_string() ? id->as_string() : std::string();
}

// Builds a minimal person by hand: the record holds just the two ids, and faces are numbered from
// 1 as in "P-1" for person id "P".
Person make_person(std::string person_id, std::string user_id, std::string name,
                   std::vector<std::string> jpegs) {
    Array faces;
    for (std::size_t i = 0; i < jpegs.size(); ++i)
        faces.emplace_back(Object{{"faceId", person_id + "-" + std::to_string(i + 1)},
                                  {"orgimg", jpeg_data_url(jpegs[i])}});
    Person person;
    person.record = Object{{"personId", person_id}, {"userId", std::move(user_id)}};
    // The last use of person_id, which is why it may be moved here; the face ids and the record
    // needed it before.
    person.detail = Object{{"personId", std::move(person_id)},
                           {"name", std::move(name)},
                           {"faces", std::move(faces)}};
    // The pictures are given away only after the loop above has encoded them.
    person.faces = std::move(jpegs);
    return person;
}

// One generator runs through the persons in order, so equal options give an equal registry, and
// raising only the count keeps the earlier persons as they were.
Registry generate_registry(const RegistryOptions& options) {
    SplitMix random(options.seed);
    Registry registry;
    registry.reserve(options.persons);
    for (std::size_t i = 0; i < options.persons; ++i)
        registry.push_back(generated_person(random, i, options.face_bytes, options.seed));
    return registry;
}

// Checks only the outer shape and keeps each record and detail as found, so a file can hold
// unusual members for the terminal to serve.
Registry load_registry(const std::filesystem::path& path) {
    const std::string where = "registry file " + path.string();
    Value document;
    try {
        document = json::parse(read_file(path));
    } catch (const json::ParseError& e) {
        // Only parse errors are reworded, with their position; failures from read_file already
        // name the file and pass through.
        throw std::runtime_error(where + ": not JSON at line " + std::to_string(e.line()) +
                                 ", column " + std::to_string(e.column()) + ": " + e.what());
    }
    const Value* persons = document.find("persons");
    if (!persons || !persons->is_array())
        throw std::runtime_error(where + ": expected an object with the array \"persons\"");
    Registry registry;
    for (std::size_t i = 0; i < persons->as_array().size(); ++i) {
        const Value& entry = persons->as_array()[i];
        const Value* record = entry.find("record");
        const Value* detail = entry.find("detail");
        if (!record || !detail)
            throw std::runtime_error(where + ": person " + std::to_string(i) +
                                     " needs the members \"record\" and \"detail\"");
        // Filled by position. The final nullopt leaves detail_body unset, so replies are built
        // from the detail.
        Person person{*record, *detail, {}, std::nullopt};
        // A detail without a "faces" array is accepted and leaves the person with no faces.
        if (const Value* faces = detail->find("faces"); faces && faces->is_array())
            for (const Value& face : faces->as_array()) person.faces.push_back(face_bytes(face));
        registry.push_back(std::move(person));
    }
    return registry;
}

// Writes the format load_registry reads. The faces' bytes are not stored separately, as loading
// decodes them again from the data URLs in the detail.
std::string registry_file_text(const Registry& registry) {
    Array persons;
    persons.reserve(registry.size());
    for (const Person& p : registry)
        persons.emplace_back(Object{{"record", p.record}, {"detail", p.detail}});
    return json::write_utf8(Value(Object{{"persons", std::move(persons)}})) + "\n";
}

// Puts the whole registry into one reply, without pages, so "total" equals the number of records
// in "data".
std::string list_reply_body(const Registry& registry) {
    Array records;
    records.reserve(registry.size());
    for (const Person& p : registry) records.push_back(p.record);
    return json::write_utf8(Value(Object{{"code", json::integer(0)},
                                         {"msg", "ok"},
                                         {"total", json::integer(static_cast<long long>(registry.size()))},
                                         {"data", std::move(records)}}));
}

std::string detail_reply_body(const Person& person) {
    // A body set by hand is sent exactly as it is, without the code and msg members around it,
    // even when it is empty.
    if (person.detail_body) return *person.detail_body;
    return json::write_utf8(
        Value(Object{{"code", json::integer(0)}, {"msg", "ok"}, {"data", person.detail}}));
}

// Keeps the three members of a normal detail reply, with "data" null and a code other than 0.
std::string unknown_person_body() {
    return json::write_utf8(Value(
        Object{{"code", json::integer(1001)}, {"msg", "person not found"}, {"data", json::Null{}}}));
}

}  // namespace brinmoor::sim
