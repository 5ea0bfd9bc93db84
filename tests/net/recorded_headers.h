#pragma once
// What the terminal simulator recorded of a request's headers, as tests compare it.

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "simulator/terminal_simulator.h"

namespace brinmoor::test_support {

// Header names a request carried, lower case; the simulator's own bookkeeping
// entries are not headers that went over the wire.
inline std::set<std::string> header_names(const sim::RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.starts_with("remote_") || lower.starts_with("local_")) continue;
        names.insert(lower);
    }
    return names;
}

}  // namespace brinmoor::test_support
