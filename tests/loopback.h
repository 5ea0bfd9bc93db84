#pragma once
// Plain sockets on 127.0.0.1 for tests that talk to a server byte for byte or
// need a port where nothing listens; one implementation per platform.

#include <cstdint>
#include <string>

namespace brinmoor::test_support {

// Sends the request on a fresh connection to 127.0.0.1:port and returns
// everything the server sends until it closes (10 s at most between reads).
// Throws std::runtime_error when no connection can be made.
std::string exchange(std::uint16_t port, const std::string& request);

// A port on 127.0.0.1 where nothing listens: bound once, then closed.
std::uint16_t closed_port();

}  // namespace brinmoor::test_support
