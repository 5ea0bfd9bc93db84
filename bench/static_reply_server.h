#pragma once
// A terminal for benchmarks that costs next to nothing per request: a loopback
// HTTP server on a thread of its own that answers the list request and each
// person's detail request with bytes computed before it starts, so that what
// a client spends per request is what a benchmark of it shows.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brinmoor::bench {

class StaticReplyServer {
public:
    // Serves `persons` persons, each with one face of about face_chars Base64
    // characters (the same picture for everyone), on a free port of 127.0.0.1.
    StaticReplyServer(std::size_t persons, std::size_t face_chars);
    // The same with the two faces given as Base64 texts of one length.
    StaticReplyServer(std::size_t persons, std::string face, std::string other_face);
    // Stops serving and joins the thread.
    ~StaticReplyServer();
    StaticReplyServer(const StaticReplyServer&) = delete;
    StaticReplyServer& operator=(const StaticReplyServer&) = delete;

    // "127.0.0.1:PORT".
    const std::string& address() const { return address_; }
    // The personIds in list order.
    const std::vector<std::string>& person_ids() const { return ids_; }
    // Requests answered so far; read once the clients have ended.
    std::size_t answered() const { return answered_.load(); }
    // From the next request on, every n-th person of the list (the first
    // among them) has another face of the same length; 0: nobody.
    void change_faces(std::size_t every) { changed_every_.store(every); }

private:
    void serve();
    void answer(int connection);

    int listener_ = -1;
    std::string address_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, std::size_t> index_of_;
    // The list reply whole; each detail reply as its head (status line,
    // headers and the JSON up to the face), the shared face and the tail.
    std::string list_reply_;
    std::vector<std::string> detail_heads_;
    std::string face_;
    std::string other_face_;
    std::string detail_tail_;
    std::string not_found_;
    std::atomic<std::size_t> answered_{0};
    std::atomic<std::size_t> changed_every_{0};
    std::thread thread_;
};

}  // namespace brinmoor::bench
