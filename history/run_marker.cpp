/*
 * Turns a RunRecord into the JSON marker of a finished run and back. mark_complete builds the
 * whole text in memory and only then replaces the marker and flushes the folder. completed_run
 * takes the opposite path: it loads the file's bytes and leaves their meaning to run_record_of.
 * Reading is strict about the persons and pictures lists but lenient about address and round, and
 * a marker that fails to read gives no record rather than an exception.
 */
#include "history/run_marker.h"

#include <charconv>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/files/file_replace.h"
#include "core/json/json.h"
#include "core/text/sha256.h"
#include "history/run_flush.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// The value of a text member; none when it is missing or of another kind.
const std::string* text_member(const json::Value& object, std::string_view name) {
    const json::Value* v = object.find(name);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// Parses the number's own digits straight into Integer, so a 64-bit value keeps every digit. A
// value the type cannot hold is refused, not wrapped: "-1" or 18446744073709551616 fails for a
// std::uint64_t.
template <class Integer>
bool integer_member(const json::Value& object, std::string_view name, Integer& out) {
    const json::Value* v = object.find(name);
    if (v == nullptr || !v->is_number() || !v->as_number().is_integer()) return false;
    const std::string& text = v->as_number().text;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void mark_complete(const fs::path& run, const RunRecord& record) {
    json::Array persons;
    persons.reserve(record.persons.size());
    for (const RunPerson& p : record.persons) {
        json::Object person{{"personId", p.person_id}, {"userId", p.user_id}};
        // Left out rather than written as null when absent; it then reads back as no name.
        if (p.name) person.emplace_back("name", *p.name);
        persons.push_back(std::move(person));
    }
    json::Array pictures;
    pictures.reserve(record.pictures.size());
    for (const auto& [file, picture] : record.pictures)
        pictures.push_back(json::Object{
            {"file", file},
            {"size", json::integer_text(std::to_string(picture.stamp.size))},
            {"modified", json::integer(picture.stamp.modified)},
            {"digest", hex_text(picture.digest)}});
    // Member order and spelling matter to run_persons.cpp: it reads the pictures in its first pass
    // only when the persons come before them, and its quick path matches these person and picture
    // members byte for byte.
    const std::string text =
        json::write_utf8(json::Object{{"address", record.address},
                                      {"persons", std::move(persons)},
                                      {"pictures", std::move(pictures)},
                                      {"round", json::integer_text(std::to_string(record.round))}}) +
        "\n";
    // Its bytes, then its name, on the disk: the run counts as complete from
    // here on, and --keep may remove the runs before it.
    replace_file(run / run_marker_name, text, Flush::Always);
    flush_folder(run);
}

std::optional<RunRecord> completed_run(const fs::path& run) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link under the marker's name is refused. The
    // error code needs no check, since a failed query never gives the type regular.
    if (fs::symlink_status(run / run_marker_name, ec).type() != fs::file_type::regular)
        return std::nullopt;
    std::ifstream in(run / run_marker_name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // A file that could not be opened has failed without reaching its end, and ends here.
    if (!in && !in.eof()) return std::nullopt;
    return run_record_of(text);
}

std::optional<RunRecord> run_record_of(std::string_view text) {
    try {
        const json::Value marker = json::parse(text);
        const json::Value* persons = marker.find("persons");
        const json::Value* pictures = marker.find("pictures");
        if (persons == nullptr || !persons->is_array() || pictures == nullptr ||
            !pictures->is_array())
            return std::nullopt;
        RunRecord record;
        if (const std::string* address = text_member(marker, "address")) record.address = *address;
        // A missing or unfitting round costs only itself: the record stays, with round 0.
        if (!integer_member(marker, "round", record.round)) record.round = 0;
        for (const json::Value& p : persons->as_array()) {
            const std::string* id = text_member(p, "personId");
            const std::string* user = text_member(p, "userId");
            // One bad person refuses the whole record, so the run counts as incomplete instead of
            // passing on a shortened list.
            if (id == nullptr || user == nullptr) return std::nullopt;
            const std::string* name = text_member(p, "name");
            record.persons.push_back({*id, *user, name ? std::optional(*name) : std::nullopt});
        }
        for (const json::Value& p : pictures->as_array()) {
            const std::string* file = text_member(p, "file");
            const std::string* digest = text_member(p, "digest");
            RecordedPicture picture;
            if (file == nullptr || digest == nullptr ||
                !integer_member(p, "size", picture.stamp.size) ||
                !integer_member(p, "modified", picture.stamp.modified))
                return std::nullopt;
            // A mark of an earlier version holds another digest (XXH64's 16
            // hex digits): no record then, and the picture is compared by its
            // bytes.
            if (const auto sha = digest_from_hex(*digest)) {
                picture.digest = *sha;
                // Of two entries with the same file name, emplace keeps the first.
                record.pictures.emplace(*file, picture);
            }
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::history
