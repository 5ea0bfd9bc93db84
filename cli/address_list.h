#pragma once
// The addresses of one run: from the command line, then from the --from file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "core/text/shown_text.h"
#include "history/terminal_list.h"

namespace brinmoor::cli {

using brinmoor::shown;
using history::AddressEntry;
using history::parse_address_lines;

// The addresses of the command line, then those of the --from file, as they
// are. Throws UsageError when the file cannot be read.
std::vector<AddressEntry> listed_addresses(const Options& options);

// The same, or none when neither addresses nor --from were given (a --from
// file that lists nothing still counts as given).
std::optional<std::vector<AddressEntry>> given_addresses(const Options& options);

// The run's addresses: those of the command line, then those of the --from file.
// Throws UsageError when the file cannot be read, when there is no address at
// all, and for the first address that does not begin with an IPv4 address.
std::vector<AddressEntry> collect_addresses(const Options& options);

}  // namespace brinmoor::cli
