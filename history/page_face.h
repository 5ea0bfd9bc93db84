#pragma once
// A person's face on a page: the picture file as an embedded thumbnail, or the
// words for why there is none. Shared by the change page and the review page.

#include <filesystem>
#include <optional>
#include <string>

namespace brinmoor::history {

// An <img> with the thumbnail as a data URL; 写真がありません when there is no
// file (or only a link, or one too large to be a face), 画像を表示できません
// when it does not decode.
std::string page_face(const std::optional<std::filesystem::path>& picture);

}  // namespace brinmoor::history
