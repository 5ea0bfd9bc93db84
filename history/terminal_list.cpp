/*
 * Reads a terminal list into entries of address, origin and site. read_terminal_list settles
 * whether the file is there, read_list_file fetches its text and parse_address_lines splits it.
 * Trouble with the file is thrown, while parsing refuses nothing: what is left of a line is taken
 * as an address unchecked.
 */
#include "history/terminal_list.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/files/native_file.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Blanks alone give an empty view. For " ab\r", first is 1 and the last kept index 2, so 2 - 1 + 1
// = 2 characters remain.
std::string_view trimmed(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::vector<AddressEntry> parse_address_lines(std::string_view text, const std::string& source) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<AddressEntry> entries;
    std::string site;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without LF is dropped whole; npos + 1 would wrap to 0 and the loop would
        // never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with("#")) continue;
        if (line.starts_with("[") && line.ends_with("]")) {
            site = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        entries.push_back(
            {std::string(line), source + " の " + std::to_string(number) + " 行目", site});
    }
    return entries;
}

std::string read_list_file(const fs::path& path, const std::string& refusal) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw std::runtime_error(refusal + ": フォルダです");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::string reason = fs::exists(path, ec) ? "開けません" : "ありません";
        throw std::runtime_error(refusal + ": " + reason);
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw std::runtime_error(refusal + ": 読み取りエラー");
    return text;
}

std::optional<std::vector<AddressEntry>> read_terminal_list(const fs::path& dir) {
    const fs::path file = dir / terminal_list_name;
    std::error_code ec;
    // A link that leads nowhere is a list that cannot be read, not no list.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return std::nullopt;
    // Absence is settled above, before ec is looked at, since a missing path may set ec too.
    const std::string refusal = "端末の一覧を読めません: " + quoted_path(file);
    // A folder that cannot be looked into cannot tell whether it holds a list.
    if (ec) throw std::runtime_error(refusal + ": " + system_error_text(ec));
    const std::string text = read_list_file(file, refusal);
    return parse_address_lines(text, utf8_text(file));
}

}  // namespace brinmoor::history
