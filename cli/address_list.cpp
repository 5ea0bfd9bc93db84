#include "cli/address_list.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/export/address_check.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

std::string utf8_path(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_address_file(const fs::path& path) {
    const std::string name = shown(utf8_path(path));
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw UsageError("--from のファイルを読めません: " + name + ": フォルダです");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::string reason = fs::exists(path, ec) ? "開けません" : "ありません";
        throw UsageError("--from のファイルを読めません: " + name + ": " + reason);
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) throw UsageError("--from のファイルを読めません: " + name + ": 読み取りエラー");
    return text;
}

}  // namespace

std::string shown(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::vector<AddressEntry> parse_address_lines(std::string_view text, const std::string& source) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<AddressEntry> entries;
    std::string site;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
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

std::vector<AddressEntry> listed_addresses(const Options& options) {
    std::vector<AddressEntry> entries;
    for (const std::string& address : options.addresses)
        entries.push_back({address, "コマンドライン"});
    if (options.from) {
        auto from_file =
            parse_address_lines(read_address_file(*options.from), shown(utf8_path(*options.from)));
        entries.insert(entries.end(), std::make_move_iterator(from_file.begin()),
                       std::make_move_iterator(from_file.end()));
    }
    return entries;
}

std::vector<AddressEntry> collect_addresses(const Options& options) {
    std::vector<AddressEntry> entries = listed_addresses(options);
    if (entries.empty()) throw UsageError("アドレスが指定されていません");
    for (const AddressEntry& entry : entries)
        if (!begins_with_ipv4_address(entry.address))
            throw UsageError("IPv4 アドレスで始まっていないアドレスです: \"" +
                             shown(entry.address) + "\"（" + entry.origin + "）");
    return entries;
}

}  // namespace brinmoor::cli
