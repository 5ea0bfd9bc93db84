#pragma once
// The few socket calls the simulator makes itself, on the sockets httplib
// hands over; one implementation per platform.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace brinmoor::sim::sockets {

enum class Wait { Ready, Timeout, Failed };

// Waits up to timeout_ms for the socket to become readable (or writable);
// an interrupted wait counts as a timeout.
Wait wait(socket_t socket, bool for_writing, int timeout_ms);

// recv and send; a peer that has gone never raises a signal.
long receive(socket_t socket, char* buffer, std::size_t size);
long send_some(socket_t socket, const char* bytes, std::size_t size);

// Heads and bodies go out in separate writes; Nagle's algorithm would hold
// the second one back until the client's delayed ACK.
void set_no_delay(socket_t socket);

// Ends both directions, so that the peer sees the close at once.
void shut(socket_t socket);
void close(socket_t socket);

// The numeric address and port of either end; false when unknown.
bool peer_address(socket_t socket, std::string& ip, int& port);
bool local_address(socket_t socket, std::string& ip, int& port);

// Makes a write to a connection the client has closed fail instead of ending
// the process, for the calling thread and the threads it starts.
void ignore_broken_pipes();

}  // namespace brinmoor::sim::sockets
