/*
 * Keeps a run's record as one small JSON object in its folder and reads it back. Writing and
 * reading share the three key names, so a key changed in one function must change in the other,
 * and records already written need the old one still.
 */
#include "history/incomplete_run.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/files/file_replace.h"
#include "core/json/json.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

void record_incomplete(const fs::path& run, const IncompleteRecord& record) {
    replace_file(
        run / incomplete_record_name,
        json::write_utf8(json::Object{{"address", record.address},
                                      {"reason", record.reason},
                                      {"detail", record.detail}}) +
            "\n");
}

std::optional<IncompleteRecord> incomplete_record(const fs::path& run) {
    const fs::path path = run / incomplete_record_name;
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a record gives none, as a missing file
    // does.
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    try {
        const json::Value value = json::parse(text);
        const json::Value* address = value.find("address");
        const json::Value* reason = value.find("reason");
        if (address == nullptr || reason == nullptr || !address->is_string() ||
            !reason->is_string())
            return std::nullopt;
        const json::Value* detail = value.find("detail");
        // A detail that is missing or not a string becomes empty; only address and reason are
        // required.
        return IncompleteRecord{address->as_string(), reason->as_string(),
                                detail != nullptr && detail->is_string() ? detail->as_string()
                                                                         : std::string()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::history
