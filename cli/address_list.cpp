/*
 * Builds a run's address list, each entry paired with where it came from so that a message can
 * point to its source. The two public variants both go through listed_addresses, which checks no
 * address; collect_addresses adds the checks on top.
 */
#include "cli/address_list.h"

#include <iterator>
#include <stdexcept>

#include "core/export/address_check.h"
#include "core/files/utf8_path.h"

namespace brinmoor::cli {

namespace fs = std::filesystem;

namespace {

std::string read_address_file(const fs::path& path) {
    try {
        return history::read_list_file(path,
                                       "--from のファイルを読めません: " + shown(utf8_text(path)));
    } catch (const std::runtime_error& e) {
        // Rethrown as UsageError, so that callers meet an unreadable list file as the same type as
        // any other bad argument.
        throw UsageError(e.what());
    }
}

}  // namespace

std::vector<AddressEntry> listed_addresses(const Options& options) {
    std::vector<AddressEntry> entries;
    for (const std::string& address : options.addresses)
        entries.push_back({address, "コマンドライン"});
    // Appended after the command line's entries; repeated addresses stay in the list.
    if (options.from) {
        auto from_file =
            parse_address_lines(read_address_file(*options.from), shown(utf8_text(*options.from)));
        entries.insert(entries.end(), std::make_move_iterator(from_file.begin()),
                       std::make_move_iterator(from_file.end()));
    }
    return entries;
}

std::optional<std::vector<AddressEntry>> given_addresses(const Options& options) {
    if (options.addresses.empty() && !options.from) return std::nullopt;
    return listed_addresses(options);
}

std::vector<AddressEntry> collect_addresses(const Options& options) {
    std::vector<AddressEntry> entries = listed_addresses(options);
    if (entries.empty()) throw UsageError("アドレスが指定されていません");
    // Checked in list order, so with several bad addresses the command line's are reported before
    // the file's.
    for (const AddressEntry& entry : entries)
        if (!begins_with_ipv4_address(entry.address))
            throw UsageError("IPv4 アドレスで始まっていないアドレスです: \"" +
                             shown(entry.address) + "\"（" + entry.origin + "）");
    return entries;
}

}  // namespace brinmoor::cli
