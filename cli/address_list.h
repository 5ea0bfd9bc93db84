#pragma once
// The addresses of one run: from the command line, then from the --from file.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace brinmoor::cli {

struct AddressEntry {
    std::string address;
    // Where it was given, for messages: "コマンドライン" or "FILE の 3 行目".
    std::string origin;
    // The site the --from file puts it under; empty for none.
    std::string site = {};
};

// The addresses of a --from file's text, one a line: a UTF-8 byte order mark,
// blanks around each line and a CR before its LF are dropped; empty lines and
// lines starting with "#" are skipped. A line "[本社]" names a site: the
// addresses after it, up to the next such line, are that site's ("[]" ends
// the site). Origins name `source` and the line number.
std::vector<AddressEntry> parse_address_lines(std::string_view text, const std::string& source);

// The addresses of the command line, then those of the --from file, as they
// are. Throws UsageError when the file cannot be read.
std::vector<AddressEntry> listed_addresses(const Options& options);

// The run's addresses: those of the command line, then those of the --from file.
// Throws UsageError when the file cannot be read, when there is no address at
// all, and for the first address that does not begin with an IPv4 address.
std::vector<AddressEntry> collect_addresses(const Options& options);

// A text from outside shown on the console: control characters become "?", so
// that they can neither break a line nor steer the console.
std::string shown(std::string_view text);

}  // namespace brinmoor::cli
