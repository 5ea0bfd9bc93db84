#pragma once
// The face pictures of an export: their file names and their bytes.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/files/file_replace.h"
#include "core/text/base64.h"

namespace brinmoor {

// userId + "_" + name + ".jpg" (UTF-8), every character that a file name cannot
// hold (/ \ : * ? " < > | and the control characters U+0000..U+001F, U+007F and
// U+0080..U+009F) replaced by "_", and so is each maximal run of bytes that is
// not well-formed UTF-8, so the name never leaves its folder and Windows can
// hold it. A name
// that Windows would take for a device (CON, NUL, COM1 ... before its first dot)
// gets a leading "_".
std::string face_file_name(std::string_view user_id, std::string_view name);

// folder / face_file_name(user_id, name), the name converted from UTF-8 so that
// it comes out right on every platform.
std::filesystem::path face_file_path(const std::filesystem::path& folder,
                                     std::string_view user_id, std::string_view name);

// Removes every "data:image/jpeg;base64," from data_url, decodes the rest as
// Base64 and only then creates or replaces the file at path with the bytes,
// through a temporary file beside it. Throws Base64Error naming the file when
// decoding fails, std::runtime_error naming it when its folder is missing (never
// created) or it cannot be written (FileError then); in each case the file is
// left as it was. A file that holds these bytes already is left untouched.
void save_face_image(const std::filesystem::path& path, std::string_view data_url);

// The two halves of save_face_image, for a caller that writes on another thread:
// the bytes of data_url (Base64Error naming the file at path when it does not
// decode), then the file (std::runtime_error naming it), flushed as replace_file
// flushes.
DecodedBytes decode_face_image(const std::filesystem::path& path, std::string_view data_url);
void write_face_image(const std::filesystem::path& path, std::string_view bytes,
                      Flush flush = Flush::WhenReplacing);

}  // namespace brinmoor
