/*
 * Answers HTTP requests on loopback from byte strings that the constructor builds in full before
 * its thread starts. The thread takes one connection at a time: serve() accepts it, answer() reads
 * the request and picks the pieces of the reply, and send_all() writes them without joining them.
 * After the start the strings and the index are only read, so they need no lock. The two values
 * that change while it runs, the count of answers and the interval of changed faces, are atomic.
 */
#include "bench/static_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "bench/bench_support.h"
#include "core/json/json.h"

namespace brinmoor::bench {

namespace {

// Stands in for the picture while the JSON is written, so the text can be cut there. '@' is no
// Base64 character and needs no JSON escape.
constexpr std::string_view face_mark = "@FACE@";

// The length covers the body alone, without these headers.
std::string head(std::size_t body_bytes) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body_bytes) + "\r\nConnection: close\r\n\r\n";
}

// Sends every byte of the pieces, in order.
bool send_all(int fd, std::vector<iovec> pieces) {
    // Index of the first piece not yet wholly sent; the pieces before it are done.
    std::size_t first = 0;
    while (first < pieces.size()) {
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = pieces.size() - first;
        // MSG_NOSIGNAL turns a client that has gone into an error return instead of a SIGPIPE that
        // would end the process.
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // A send may stop inside a piece. With pieces of 100, 50 and 20 bytes and 120 sent, the
        // first is passed, 20 bytes remain to account for, and the second is left with its last
        // 30.
        for (; first < pieces.size() && static_cast<std::size_t>(sent) >= pieces[first].iov_len;
             ++first)
            sent -= static_cast<ssize_t>(pieces[first].iov_len);
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
            pieces[first].iov_len -= static_cast<std::size_t>(sent);
        }
    }
    return true;
}

// Points into s without copying, so s must outlive the send. The cast is only for iovec's type;
// sendmsg does not write through it.
iovec piece(const std::string& s) { return {const_cast<char*>(s.data()), s.size()}; }

}  // namespace

StaticReplyServer::StaticReplyServer(std::size_t persons, std::size_t face_chars)
    : StaticReplyServer(persons, base64_text(face_chars), base64_text(face_chars, 2)) {}

StaticReplyServer::StaticReplyServer(std::size_t persons, std::string face, std::string other_face)
    : face_(std::move(face)), other_face_(std::move(other_face)) {
    // One head per person serves either face: its length is in the head.
    if (face_.size() != other_face_.size())
        throw std::invalid_argument("static reply server: the two faces differ in length");
    const std::string list_body = list_reply(persons);
    list_reply_ = head(list_body.size()) + list_body;
    // The list is read back so that the detail replies carry the very ids and names that the list
    // gives.
    const json::Value list = json::parse(list_body);
    for (const json::Value& record : list.find("data")->as_array()) {
        const std::string& id = record.find("personId")->as_string();
        using namespace json;
        Object face{{"faceId", "F-1"},
                    {"orgimg", "data:image/jpeg;base64," + std::string(face_mark)}};
        Object data{{"personId", id},
                    {"name", record.find("name")->as_string()},
                    {"faces", Array{Value(std::move(face))}}};
        const std::string body = write_utf8(
            Object{{"code", integer(0)}, {"msg", "success"}, {"data", Value(std::move(data))}});
        const std::size_t mark = body.find(face_mark);
        // personId and name go in before faces, so what follows the mark is the same for everyone
        // and one copy serves all.
        if (detail_tail_.empty()) detail_tail_ = body.substr(mark + face_mark.size());
        // The mark's 6 characters give way to the face: a body of 200 with a face of 1,000
        // announces 200 - 6 + 1,000 = 1,194 bytes.
        detail_heads_.push_back(head(body.size() - face_mark.size() + face_.size()) +
                                body.substr(0, mark));
        // Must come before the push_back: the size is then this person's position, which also
        // indexes detail_heads_.
        index_of_.emplace(id, ids_.size());
        ids_.push_back(id);
    }
    not_found_ = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("static reply server: cannot open a socket");
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = 0;
    socklen_t length = sizeof where;
    // Port 0 lets the system choose a free port; getsockname then writes the chosen one into
    // where.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 128) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        close(listener_);
        throw std::runtime_error(std::string("static reply server: cannot listen on 127.0.0.1: ") +
                                 std::strerror(errno));
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(where.sin_port));
    // Started last, since the thread reads the members filled above.
    thread_ = std::thread([this] { serve(); });
}

StaticReplyServer::~StaticReplyServer() {
    // Ends the accept() the thread waits in.
    shutdown(listener_, SHUT_RDWR);
    // Joined before the close, so the thread cannot call accept() on a descriptor number already
    // given to something else. A request in progress is finished first.
    thread_.join();
    close(listener_);
}

void StaticReplyServer::serve() {
    for (;;) {
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            // An interrupted call or a client that gave up early is no reason to stop. Other
            // errors, such as the one after shutdown(), end the thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        answer(connection);
        close(connection);
    }
}

// One request a connection, as the client sends them: the reply goes out once
// the whole body is in, and the connection is closed after it.
void StaticReplyServer::answer(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t end_of_head = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // The client closed or failed before its request was complete: no reply, and nothing
        // counted.
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        if (end_of_head == std::string::npos) {
            // Searched from the start each time, because the blank line may be split between two
            // reads.
            end_of_head = request.find("\r\n\r\n");
            if (end_of_head == std::string::npos) continue;
            end_of_head += 4;
            const std::size_t field = request.find("Content-Length: ");
            // Only a field within the head counts, not the same text in a body. 16 is the length
            // of "Content-Length: "; stoul stops at the line end. Without the field the body is
            // taken as empty.
            if (field != std::string::npos && field < end_of_head)
                body_length = std::stoul(request.substr(field + 16));
        }
        // With a head of 120 bytes and a length of 24, reading goes on until 144 bytes are in.
        if (request.size() >= end_of_head + body_length) break;
    }
    const std::string_view body(request.data() + end_of_head, body_length);
    // The answer unless a branch below replaces it, so an unknown path or an unknown id gets the
    // 404.
    std::vector<iovec> reply = {piece(not_found_)};
    // The space that ends the prefix makes the path match whole, not just its beginning.
    if (request.rfind("POST /api/v1/face/queryAllPerson ", 0) == 0) {
        reply = {piece(list_reply_)};
    } else if (request.rfind("POST /api/v1/face/queryPerson ", 0) == 0) {
        // {"personId": "<id>"}: the identifiers here need no escapes.
        constexpr std::string_view key = "\"personId\": \"";
        const std::size_t from = body.find(key);
        const std::size_t to =
            from == std::string_view::npos ? from : body.find('"', from + key.size());
        if (to != std::string_view::npos) {
            const std::string id(body.substr(from + key.size(), to - from - key.size()));
            if (const auto it = index_of_.find(id); it != index_of_.end()) {
                const std::size_t every = changed_every_.load();
                // With 100, positions 0, 100, 200 and so on get the other face. Zero is tested
                // first, as a remainder by zero is undefined.
                const bool other = every != 0 && it->second % every == 0;
                reply = {piece(detail_heads_[it->second]), piece(other ? other_face_ : face_),
                         piece(detail_tail_)};
            }
        }
    }
    // Counts replies sent in full, 404s included. Relaxed order is enough, as no other data
    // depends on the count.
    if (send_all(connection, std::move(reply))) answered_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace brinmoor::bench
