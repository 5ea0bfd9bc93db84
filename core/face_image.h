#pragma once
// The face pictures of an export: their file names and their bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor {

// userId + "_" + name + ".jpg", every character that a file name cannot hold
// (/ \ : * ? " < > | and the control characters) replaced by "_".
std::string face_file_name(std::string_view user_id, std::string_view name);

// Removes every "data:image/jpeg;base64," from data_url, decodes the rest as
// Base64 and only then creates or replaces the file at path with the bytes.
// Throws Base64Error when decoding fails (the file is not touched) and
// std::runtime_error naming the file when it cannot be written.
void save_face_image(const std::filesystem::path& path, std::string_view data_url);

}  // namespace brinmoor
