/*
 * Implements the simulator's socket calls with poll, recv, send and their companions on POSIX
 * systems. The calls hold no state and work on the descriptor they are given. wait() is meant to
 * come before a read or write, whose result then tells whether the connection still works; both
 * address lookups share describe().
 */
#include "simulator/sockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace brinmoor::sim::sockets {

namespace {

using Query = int (*)(int, sockaddr*, socklen_t*);

// query is getpeername or getsockname. The numeric flags avoid a name lookup, and ip and port stay
// untouched on failure.
bool describe(socket_t socket, Query query, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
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

Wait wait(socket_t socket, bool for_writing, int timeout_ms) {
    pollfd p{socket, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    // A hang-up or socket error also makes poll return a positive count, so Ready can mean that
    // the next recv or send will fail at once.
    const int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return Wait::Ready;
    if (r < 0 && errno != EINTR) return Wait::Failed;
    return Wait::Timeout;
}

long receive(socket_t socket, char* buffer, std::size_t size) { return ::recv(socket, buffer, size, 0); }

// May send fewer bytes than asked, so callers must loop over the rest. An interrupted call is
// repeated because nothing was sent.
long send_some(socket_t socket, const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void set_no_delay(socket_t socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void shut(socket_t socket) { ::shutdown(socket, SHUT_RDWR); }

void close(socket_t socket) {
    shut(socket);
    ::close(socket);
}

bool peer_address(socket_t socket, std::string& ip, int& port) { return describe(socket, ::getpeername, ip, port); }

bool local_address(socket_t socket, std::string& ip, int& port) { return describe(socket, ::getsockname, ip, port); }

// The blocked signal also covers writes made inside libraries, which MSG_NOSIGNAL in send_some
// does not reach. Threads inherit the mask when they are created, so this has to run before the
// workers start.
void ignore_broken_pipes() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace brinmoor::sim::sockets
