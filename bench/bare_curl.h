#pragma once
// The wire as bare libcurl sees it: the export's requests, made as its client
// makes them, their replies kept in memory and neither parsed nor written.

#include <cstddef>
#include <string>

namespace brinmoor::bench {

struct Received {
    std::size_t bytes = 0, largest = 0;
};

// One POST as the export's client sends it (the same headers, a fresh handle
// and connection), its reply body kept in memory until the next. Throws
// std::runtime_error on a failure or a status other than 200.
void bare_post(const std::string& url, const std::string& body, Received& received);

}  // namespace brinmoor::bench
