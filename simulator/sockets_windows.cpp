/*
 * Implements the same socket calls on Winsock, with the same results as seen by callers. Sizes are
 * narrowed to Winsock's int lengths, results become Wait values or byte counts, and both address
 * lookups share describe(). It keeps no state and does not start Winsock itself, so that must have
 * happened before a call.
 */
#include "simulator/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdlib>

namespace brinmoor::sim::sockets {

namespace {

using Query = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// A larger buffer is handled in part: 3,000,000,000 bytes become 2,147,483,647, and the returned
// count tells the caller where to go on.
int clamp(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

// The query type carries WSAAPI because the calling convention must match Winsock's functions on
// 32-bit builds. ip and port change only on success.
bool describe(socket_t socket, Query query, std::string& ip, int& port) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (query(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    ip = host;
    port = std::atoi(serv);
    return true;
}

}  // namespace

// WSAPoll also counts a socket with an error or hang-up, so Ready promises no data, just that the
// next call will not wait.
Wait wait(socket_t socket, bool for_writing, int timeout_ms) {
    WSAPOLLFD p{socket, static_cast<short>(for_writing ? POLLWRNORM : POLLRDNORM), 0};
    const int r = ::WSAPoll(&p, 1, timeout_ms);
    if (r > 0) return Wait::Ready;
    return r == 0 ? Wait::Timeout : Wait::Failed;
}

long receive(socket_t socket, char* buffer, std::size_t size) { return ::recv(socket, buffer, clamp(size), 0); }

// Windows raises no signal for a closed peer.
long send_some(socket_t socket, const char* bytes, std::size_t size) {
    return ::send(socket, bytes, clamp(size), 0);
}

void set_no_delay(socket_t socket) {
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void shut(socket_t socket) { ::shutdown(socket, SD_BOTH); }

// Sockets are not C runtime file descriptors here, so they need closesocket.
void close(socket_t socket) {
    shut(socket);
    ::closesocket(socket);
}

bool peer_address(socket_t socket, std::string& ip, int& port) { return describe(socket, ::getpeername, ip, port); }

bool local_address(socket_t socket, std::string& ip, int& port) { return describe(socket, ::getsockname, ip, port); }

// Kept empty so that the listener threads can call it without a platform check.
void ignore_broken_pipes() {}

}  // namespace brinmoor::sim::sockets
