/*
 * Writes and reads back the JSON file that tells a finished run from an unfinished one.
 * `mark_complete` has to be the last step of a run, since `completed_persons` goes by this file
 * alone and looks at nothing else in the folder.
 */
#include "run_marker.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "file_replace.h"
#include "json.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

void mark_complete(const fs::path& run, const std::vector<RunPerson>& persons) {
    json::Array list;
    list.reserve(persons.size());
    for (const RunPerson& p : persons)
        list.push_back(json::Object{{"personId", p.person_id}, {"userId", p.user_id}});
    const std::string text = json::write_utf8(json::Object{{"persons", std::move(list)}}) + "\n";
    replace_file(run / run_marker_name, text);
}

std::optional<std::vector<RunPerson>> completed_persons(const fs::path& run) {
    std::error_code ec;
    // `symlink_status` does not follow links, so a link under the marker's name is refused even
    // when it leads to a good file.
    if (fs::symlink_status(run / run_marker_name, ec).type() != fs::file_type::regular)
        return std::nullopt;
    std::ifstream in(run / run_marker_name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // Reading through the buffer leaves the stream's flags alone, so this catches a file that
    // could not be opened.
    if (!in && !in.eof()) return std::nullopt;
    try {
        const json::Value marker = json::parse(text);
        const json::Value* list = marker.find("persons");
        if (list == nullptr || !list->is_array()) return std::nullopt;
        std::vector<RunPerson> persons;
        for (const json::Value& p : list->as_array()) {
            const json::Value* id = p.find("personId");
            const json::Value* user = p.find("userId");
            // One bad entry rejects the whole marker; a shortened list would make persons look
            // absent.
            if (id == nullptr || user == nullptr || !id->is_string() || !user->is_string())
                return std::nullopt;
            persons.push_back({id->as_string(), user->as_string()});
        }
        // An empty array gives an empty list, which still means complete, unlike `nullopt`.
        return persons;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::cli
