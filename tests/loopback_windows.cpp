#include "tests/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace brinmoor::test_support {

namespace {

// Winsock needs starting once per process before the first socket.
void start_winsock() {
    // The lambda runs on the first call alone, even with several threads calling; a failed start
    // is remembered, so later calls throw too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

}  // namespace

std::string exchange(std::uint16_t port, const std::string& request) {
    start_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket");
    const DWORD timeout_ms = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port));
    }
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string received;
    char buf[65536];
    // recv gives 0 once the peer closes and a negative value on an error or after the 10 s
    // timeout; either ends the loop with the bytes read so far.
    for (int n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    ::closesocket(s);
    return received;
}

std::uint16_t closed_port() {
    start_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes bind pick a free port, which getsockname then reads back into addr.
    addr.sin_port = 0;
    int len = sizeof addr;
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no loopback port to close");
    ::closesocket(s);
    return ntohs(addr.sin_port);
}

}  // namespace brinmoor::test_support
