#include "core/export/address_check.h"

#include <regex>
#include <string>

namespace brinmoor {

namespace {
const char* const address_expression =
    R"((([1-9]?[0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([1-9]?[0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5]))";
}  // namespace

bool begins_with_ipv4_address(std::string_view text) {
    // Compiled once; a regex is immutable after construction, so threads may share it.
    static const std::regex address_pattern(address_expression, std::regex::ECMAScript);
    // Anchored at the first character only, as a leading part of the text.
    return !text.empty() && std::regex_search(text.begin(), text.end(), address_pattern,
                                              std::regex_constants::match_continuous);
}

}  // namespace brinmoor
