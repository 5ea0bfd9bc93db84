#pragma once
// The list of a fleet's terminals, one address a line under the sites they
// stand at: what --from reads, and what a backup folder may keep as its own
// terminals.txt for whoever reads the backups later.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::history {

// The list a backup folder keeps beside its terminal folders.
inline constexpr const char* terminal_list_name = "terminals.txt";

struct AddressEntry {
    std::string address;
    // Where it was given, for messages: "コマンドライン" or "FILE の 3 行目".
    std::string origin;
    // The site the list puts it under; empty for none.
    std::string site = {};
};

// The addresses of a list's text, one a line: a UTF-8 byte order mark,
// blanks around each line and a CR before its LF are dropped; empty lines and
// lines starting with "#" are skipped. A line "[本社]" names a site: the
// addresses after it, up to the next such line, are that site's ("[]" ends
// the site). An address may stand under several sites, once under each.
// Origins name `source` and the line number.
[[nodiscard]] std::vector<AddressEntry> parse_address_lines(std::string_view text,
                                                            const std::string& source);

// The whole text of the list file at `path`. Throws std::runtime_error
// "<refusal>: <reason>" when it is a folder (フォルダです), is not there
// (ありません), cannot be opened (開けません) or fails while read (読み取りエラー).
[[nodiscard]] std::string read_list_file(const std::filesystem::path& path,
                                         const std::string& refusal);

// The addresses of dir/terminals.txt, their origins naming that file; none
// when dir holds no such file. Throws std::runtime_error "端末の一覧を読めません:
// '<dir>/terminals.txt': <reason>" when it is there but cannot be read.
[[nodiscard]] std::optional<std::vector<AddressEntry>> read_terminal_list(
    const std::filesystem::path& dir);

}  // namespace brinmoor::history
