#include "core/export/face_image.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/export/data_url_header.h"
#include "core/files/file_replace.h"
#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/text/base64.h"
#include "core/text/utf8_sequence.h"

namespace brinmoor {
namespace fs = std::filesystem;

namespace {

// Where the colon stands inside jpeg_header.
constexpr std::size_t header_colon = jpeg_header.find(':');

bool forbidden_ascii(unsigned char c) {
    switch (c) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            return c < 0x20 || c == 0x7F;
    }
}

// Appends the value with every character a file name cannot hold replaced by
// "_". Besides the ASCII controls this takes the C1 controls U+0080..U+009F
// (UTF-8 0xC2 0x80..0x9F), so that every Unicode control character goes, and
// each run of bytes that is not well-formed UTF-8 (one "_" for each maximal
// ill-formed subpart): Windows names files in UTF-16, where such bytes have
// no form.
void append_sanitised(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        bool complete = false;
        const std::size_t length = utf8_sequence_at(value, i, complete);
        if (!complete || forbidden_ascii(c) ||
            (c == 0xC2 && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0x80))
            out += '_';
        else
            out.append(value.substr(i, length));
        i += length;
    }
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
}

// Windows opens a device instead of a file for a name whose part before the
// first dot, trailing blanks dropped, is one of these, whatever follows.
bool names_windows_device(std::string_view file_name) {
    std::string_view stem = file_name.substr(0, file_name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL",
                                                              "CONIN$", "CONOUT$"};
    for (auto device : plain)
        if (equals_upper(stem, device)) return true;
    // COM and LPT with a digit, or with the superscripts one to three.
    static constexpr std::array<std::string_view, 13> ports = {
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    for (auto prefix : {std::string_view("COM"), std::string_view("LPT")}) {
        if (stem.size() < 4 || !equals_upper(stem.substr(0, 3), prefix)) continue;
        for (auto port : ports)
            if (stem.substr(3) == port) return true;
    }
    return false;
}

}  // namespace

std::size_t find_jpeg_header(std::string_view text, std::size_t from) {
    // Every occurrence at or after from has its colon at or after from + 4.
    std::size_t at = from + header_colon;
    while (at < text.size()) {
        const void* colon = std::memchr(text.data() + at, ':', text.size() - at);
        if (colon == nullptr) return std::string_view::npos;
        at = static_cast<std::size_t>(static_cast<const char*>(colon) - text.data());
        if (text.compare(at - header_colon, jpeg_header.size(), jpeg_header) == 0)
            return at - header_colon;
        ++at;
    }
    return std::string_view::npos;
}

std::string face_file_name(std::string_view user_id, std::string_view name) {
    std::string file_name;
    file_name.reserve(user_id.size() + name.size() + 5);
    append_sanitised(file_name, user_id);
    file_name += '_';
    append_sanitised(file_name, name);
    file_name += ".jpg";
    if (names_windows_device(file_name)) file_name.insert(0, 1, '_');
    return file_name;
}

fs::path face_file_path(const fs::path& folder, std::string_view user_id, std::string_view name) {
    const std::string file_name = face_file_name(user_id, name);
    return folder / fs::path(std::u8string(file_name.begin(), file_name.end()));
}

DecodedBytes decode_face_image(const fs::path& path, std::string_view data_url) {
    // The header can occur anywhere and more than once; each occurrence goes,
    // in one pass from the left. The usual single leading header costs no copy.
    std::string stripped;
    std::string_view text = data_url;
    std::size_t at = find_jpeg_header(data_url);
    if (at == 0 && find_jpeg_header(data_url, jpeg_header.size()) == std::string_view::npos) {
        text.remove_prefix(jpeg_header.size());
    } else if (at != std::string_view::npos) {
        std::size_t from = 0;
        for (; at != std::string_view::npos; at = find_jpeg_header(data_url, from)) {
            stripped.append(data_url, from, at - from);
            from = at + jpeg_header.size();
        }
        stripped.append(data_url, from);
        text = stripped;
    }
    try {
        return decode_base64_bytes(text);
    } catch (const Base64Error& e) {
        throw Base64Error("face picture " + quoted_path(path) + ": " + e.what());
    }
}

void write_face_image(const fs::path& path, std::string_view bytes, Flush flush) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("face picture " + quoted_path(path) + ": the folder " +
                                 quoted_path(folder) + " does not exist");
    // Most pictures of a repeated export are unchanged: they cost a read instead
    // of a write and a flush, and a viewer that holds one open is no hindrance.
    if (file_holds(path, bytes)) return;
    replace_file(path, bytes, flush);
}

void save_face_image(const fs::path& path, std::string_view data_url) {
    write_face_image(path, decode_face_image(path, data_url).view());
}

}  // namespace brinmoor
