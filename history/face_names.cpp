/*
 * Lists the regular files of a folder and finds which of them belong to a userId by the start of
 * their names. Both lookups binary-search the caller's list for the prefix and walk forward while
 * it still matches, so the list must be in the byte order that face_names returns. A second match
 * empties the answer instead of picking one.
 */
#include "history/face_names.h"

#include <algorithm>
#include <system_error>

#include "core/export/face_image.h"
#include "core/files/utf8_path.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// "<userId>_", as face_file_name begins every picture of the userId.
std::string user_prefix(std::string_view user_id) {
    // For the userId 12 the stem is "12_.jpg", and dropping its last four characters leaves "12_".
    // The underscore keeps 12 from matching the pictures of 123.
    const std::string stem = face_file_name(user_id, "");
    return stem.substr(0, stem.size() - 4);
}

}  // namespace

std::vector<std::string> face_names(const fs::path& faces) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(faces, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link to a picture is skipped too.
        if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
        names.push_back(utf8_text(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> name_from_faces(std::string_view user_id,
                                           const std::vector<std::string_view>& names) {
    const std::string prefix = user_prefix(user_id);
    std::optional<std::string> found;
    for (auto it = std::lower_bound(names.begin(), names.end(), std::string_view(prefix));
         it != names.end() && it->starts_with(prefix); ++it) {
        if (!it->ends_with(".jpg")) continue;
        if (found) return std::nullopt;
        // With the prefix "12_", "12_A.jpg" has 8 - 3 - 4 = 1 character left, "A".
        found = std::string(it->substr(prefix.size(), it->size() - prefix.size() - 4));
    }
    return found;
}

std::optional<fs::path> face_of_user(const fs::path& faces, std::string_view user_id,
                                     const std::vector<std::string_view>& names) {
    const std::string prefix = user_prefix(user_id);
    std::optional<fs::path> found;
    for (auto it = std::lower_bound(names.begin(), names.end(), std::string_view(prefix));
         it != names.end() && it->starts_with(prefix); ++it) {
        if (found) return std::nullopt;
        found = faces / utf8_path(*it);
    }
    return found;
}

}  // namespace brinmoor::history
