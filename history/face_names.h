#pragma once
// The face pictures of an export or a run by their file names,
// "<userId>_<name>.jpg" as the export writes them: which picture is whose.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::history {

// The names of the plain files in a faces folder (UTF-8), in byte order;
// none for a folder that is missing or cannot be read.
[[nodiscard]] std::vector<std::string> face_names(const std::filesystem::path& faces);

// The name a picture's file name gives for the userId: what lies between
// "<userId>_" and ".jpg" when exactly one of `names` (in byte order) is so named.
[[nodiscard]] std::optional<std::string> name_from_faces(
    std::string_view user_id, const std::vector<std::string_view>& names);

// The one file of `names` (in byte order) named for the userId, in `faces`;
// none when there is none or more than one.
[[nodiscard]] std::optional<std::filesystem::path> face_of_user(
    const std::filesystem::path& faces, std::string_view user_id,
    const std::vector<std::string_view>& names);

}  // namespace brinmoor::history
