#pragma once
// A person's face on a page: the picture file as an embedded thumbnail, or the
// words for why there is none. Shared by the change page and the review page.

#include <filesystem>
#include <optional>
#include <string>

#include "picture/thumbnail.h"

namespace brinmoor::history {

// The widest a face is on a page, in CSS pixels: a thumbnail's long side, its
// frame drawn inside it (img.face). A picture column this wide holds any face.
inline constexpr int page_face_width = picture::thumbnail_side;

// Why a face cannot be shown.
enum class Faceless {
    NoPicture,    // 写真がありません
    Undecodable,  // 画像を表示できません
};

// An <img> with the thumbnail as a data URL; 写真がありません when there is no
// file (or only a link, or one too large to be a face), 画像を表示できません
// when it does not decode.
std::string page_face(const std::optional<std::filesystem::path>& picture);

// An <img> of a thumbnail already made.
std::string page_face(const picture::Thumbnail& thumbnail);

// The words in the face's place.
std::string page_face(Faceless why);

}  // namespace brinmoor::history
