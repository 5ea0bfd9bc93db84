#include "history/page_face.h"

#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

#include "core/text/base64.h"

namespace brinmoor::history {

namespace {

namespace fs = std::filesystem;

// Larger than any face a terminal stores: such a file is not read.
constexpr std::uintmax_t max_picture_bytes = 32 * 1024 * 1024;

// The bytes of a plain file (never through a link); none when it is missing,
// too large or cannot be read.
std::optional<std::string> picture_bytes(const fs::path& path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_picture_bytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

std::string placeholder(std::string_view text) {
    return "<span class=\"noimg\">" + std::string(text) + "</span>";
}

}  // namespace

std::string page_face(const std::optional<fs::path>& picture) {
    const auto bytes = picture ? picture_bytes(*picture) : std::nullopt;
    if (!bytes) return page_face(Faceless::NoPicture);
    const auto thumbnail = picture::make_thumbnail(*bytes);
    if (!thumbnail) return page_face(Faceless::Undecodable);
    return page_face(*thumbnail);
}

std::string page_face(const picture::Thumbnail& thumbnail) {
    return "<img class=\"face\" alt=\"\" width=\"" + std::to_string(thumbnail.width) +
           "\" height=\"" + std::to_string(thumbnail.height) + "\" src=\"data:image/jpeg;base64," +
           encode_base64(thumbnail.jpeg) + "\">";
}

std::string page_face(Faceless why) {
    return placeholder(why == Faceless::NoPicture ? "写真がありません" : "画像を表示できません");
}

}  // namespace brinmoor::history
