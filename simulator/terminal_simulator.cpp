// The simulated terminal's listeners. httplib parses the requests and routes
// them; on the plain listener the replies are then written to the socket by
// this file, byte for byte, so that a plan can cut a body, send something that
// is not HTTP, or trickle, which httplib's own writer cannot.

#include "simulator/terminal_simulator.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <httplib.h>

#include "core/export/registry_api.h"
#include "simulator/self_signed.h"
#include "simulator/sockets.h"

namespace brinmoor::sim {

namespace {

// Both listeners bind to this address and redirect targets are built from it. The certificate
// names the same address, so a change here needs one in make_self_signed() too.
constexpr const char* loopback = "127.0.0.1";

// Comparing with both end iterators makes names of different length unequal. The cast matters
// because tolower is undefined for negative char values. Also used for the value "keep-alive".
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Used for the plain listener's status line; an unlisted code still gets a phrase, so 418 goes out
// as "418 Status".
const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Statuses whose replies carry no body by definition.
bool bodiless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The plain listener's connection, known to the handler through the thread
// that httplib runs it on.
struct Connection {
    // Borrowed: PlainServer, which fills it in, also closes it.
    socket_t fd = INVALID_SOCKET;
    // Every byte read from the client, so that headers are recorded in the
    // order and spelling they were sent.
    std::string received;
    // Set once the handler has answered on the socket itself; httplib's own
    // reply then goes nowhere.
    bool answered = false;
    // Set when that answer was whole and said "Connection: keep-alive": the
    // connection then waits for the client's next request.
    bool keep_open = false;
};

// Points to a local of process_and_close_socket while that runs. It stays null on the TLS
// listener's threads, and that is how record() and handle() tell the two listeners apart.
thread_local Connection* current_connection = nullptr;

// A stream over the connection that waits in short slices, so that a stop is
// never held up by a silent client for long.
class ConnectionStream : public httplib::Stream {
public:
    // Keeps references, so the connection and the stop flag must outlive the stream.
    ConnectionStream(Connection& c, const std::atomic<bool>& stopping)
        : c_(c), stopping_(stopping) {}

    bool is_readable() const override { return wait(false); }
    // Together with the check in write(), this discards what httplib sends after the handler has
    // answered. A reply that httplib makes without reaching the handler still goes out, as
    // answered is then false.
    bool is_writable() const override { return !c_.answered && wait(true); }

    // Returns -1 for a timeout, a stop or an error, and 0 when the client has closed. Only bytes
    // that really arrived are added to the record.
    ssize_t read(char* ptr, size_t size) override {
        if (!wait(false)) return -1;
        const long n = sockets::receive(c_.fd, ptr, size);
        if (n > 0) c_.received.append(ptr, static_cast<std::size_t>(n));
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (c_.answered) return -1;
        return sockets::send_some(c_.fd, ptr, size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockets::peer_address(c_.fd, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockets::local_address(c_.fd, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

private:
    bool wait(bool for_writing) const {
        // At most 50 slices of 100 ms, so a silent client is given up after about 5 seconds and a
        // stop is noticed within about one slice.
        for (int waited = 0; waited < 5000 && !stopping_; waited += 100) {
            const sockets::Wait r = sockets::wait(c_.fd, for_writing, 100);
            if (r == sockets::Wait::Ready) return true;
            if (r == sockets::Wait::Failed) return false;
        }
        return false;
    }

    Connection& c_;
    const std::atomic<bool>& stopping_;
};

// httplib's server with the connection handling replaced: one request per
// connection unless a plan asks for keep-alive, read through ConnectionStream. (The overridden function is
// private in httplib, which C++ allows overriding.)
class PlainServer : public httplib::Server {
public:
    explicit PlainServer(const std::atomic<bool>& stopping) : stopping_(stopping) {}

private:
    // Runs on an httplib thread for the whole life of one connection. Each round lets httplib
    // parse one request and call the handler, which reports back through the Connection flags.
    bool process_and_close_socket(socket_t sock) override {
        sockets::set_no_delay(sock);
        Connection connection;
        connection.fd = sock;
        current_connection = &connection;
        ConnectionStream stream(connection, stopping_);
        bool ok = false;
        do {
            // parse_head() reads the first head it finds, so bytes left from the previous request
            // would be recorded as the new one's headers. The reset flags matter as well: if the
            // client has gone and no handler runs, keep_open stays false and the loop ends.
            connection.received.clear();
            connection.answered = false;
            connection.keep_open = false;
            bool closed = false;
            ok = process_request(stream, true, closed, nullptr);
        } while (connection.keep_open && !stopping_);
        // Cleared before the local goes out of scope, because the thread may serve another
        // connection later.
        current_connection = nullptr;
        sockets::close(sock);
        return ok;
    }

    const std::atomic<bool>& stopping_;
};

// Loops because one send may take just part: if 4 of 10 bytes go out, the next round offers the
// other 6. Empty input succeeds without touching the socket.
bool send_all(socket_t fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = sockets::send_some(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The header lines of a raw request head, in order; nullopt when the head is
// incomplete.
std::optional<HeaderList> parse_head(std::string_view raw) {
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // Keeps the last header's own line end, so each find in the loop succeeds. For "GET /
    // HTTP/1.1", "Host: a" and a blank line, end is 23, the head is 25 bytes, and dropping the 16
    // of the request line leaves "Host: a" with its line end. A request without headers gives an
    // empty list, not nullopt.
    std::string_view head = raw.substr(0, end + 2);
    head.remove_prefix(head.find("\r\n") + 2);  // the request line
    HeaderList headers;
    while (!head.empty()) {
        const auto eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol + 2);
        const auto colon = line.find(':');
        // A line without a colon is left out of the record and does not spoil the rest.
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

// "/a/b?x=1" gives "/a/b"; without a question mark find returns npos and the whole target is kept.
// decide() and RecordedRequest::path() share it, so recorded paths match the keys of planned
// replies.
std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// The registry as served, prepared once per set_registry so that replies
// cost no serialising.
struct Served {
    // detail_bodies runs parallel to it: entry i is the reply for person i, and by_id holds such
    // indexes.
    Registry registry;
    std::string list_body;
    std::vector<std::string> detail_bodies;
    std::unordered_map<std::string, std::size_t> by_id;  // the first person of an id wins
};

// Works on its own data and needs no lock. The result is const once shared, so handlers can read
// it after releasing the mutex.
std::shared_ptr<const Served> prepare(Registry registry) {
    auto served = std::make_shared<Served>();
    served->list_body = list_reply_body(registry);
    served->detail_bodies.reserve(registry.size());
    for (std::size_t i = 0; i < registry.size(); ++i) {
        served->detail_bodies.push_back(detail_reply_body(registry[i]));
        // People with an empty id get no entry, so a request without an id cannot match one of
        // them.
        if (const std::string id = registry[i].person_id(); !id.empty()) served->by_id.try_emplace(id, i);
    }
    // Moved last, as the loops above still read it.
    served->registry = std::move(registry);
    return served;
}

// The reply decided for one request, before it is written.
struct Answer {
    ReplyPlan plan;
    // The full body after charset and compression. A cut is applied when writing, so that the
    // Content-Length in the headers still announces the whole.
    std::string body;
    HeaderList headers;  // complete head, defaults and plan merged
};

}  // namespace

// Holds everything the listener threads share with the public methods. It lives on the heap behind
// impl_, so the references taken by the threads and handlers stay valid.
struct TerminalSimulator::Impl {
    ServerOptions options;

    // Guards the served registry, both plan maps, the request log and its generation. The options,
    // ports and certificate text are set before the threads start and are then read without it.
    mutable std::mutex mutex;
    std::shared_ptr<const Served> served;
    std::map<std::string, ReplyPlan> path_plans;
    // Keyed by person id; for a detail request these win over path_plans.
    std::map<std::string, ReplyPlan> person_plans;
    std::vector<RecordedRequest> requests;
    // Counts clear_requests, so an answer never stamps a request of a cleared log.
    std::uint64_t log_generation = 0;

    // Atomic because the connection loops poll it without a lock. The destructor still sets it
    // under stop_mutex, for the sake of pause().
    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_signal;

    // Holds a reference to stopping, which is declared earlier and therefore destroyed later.
    PlainServer plain{stopping};
    std::unique_ptr<httplib::SSLServer> tls;
    std::uint16_t port = 0;
    // Stays 0 without HTTPS, and location() relies on that.
    std::uint16_t tls_port = 0;
    std::string certificate_pem;
    std::thread plain_thread;
    std::thread tls_thread;
    // Set when an accept loop has returned, so that a stop does not wait for
    // a loop that will never run.
    std::atomic<bool> plain_done{false};
    std::atomic<bool> tls_done{false};

    // Sleeps, but returns early (false) when the simulator stops.
    bool pause(std::chrono::milliseconds duration) {
        // No delay means no sleep, just the answer whether the simulator is still running.
        if (duration.count() <= 0) return !stopping;
        std::unique_lock lock(stop_mutex);
        // With the predicate, wait_for ignores stray wake-ups and returns the value of stopping,
        // which is negated here.
        return !stop_signal.wait_for(lock, duration, [this] { return stopping.load(); });
    }

    // Where a request sits in the log. The index means something only while the generation still
    // matches.
    struct LogPlace {
        std::uint64_t generation;
        std::size_t index;
    };

    // Logs the request before an answer is decided, so one that cannot be answered is in the log
    // too. The returned place lets handle() add the time of the answer later.
    LogPlace record(const httplib::Request& req, bool over_tls) {
        RecordedRequest r;
        r.received = std::chrono::steady_clock::now();
        r.method = req.method;
        r.target = req.target;
        r.body = req.body;
        r.tls = over_tls;
        r.client_port = req.remote_port;
        std::optional<HeaderList> raw;
        // The plain listener has the raw bytes. Over TLS there are none, so the headers come from
        // httplib's own container and may differ in order from what was sent.
        if (current_connection) raw = parse_head(current_connection->received);
        if (raw) {
            r.headers = std::move(*raw);
        } else {
            // httplib adds these two of its own to what it parsed.
            for (const auto& [name, value] : req.headers)
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                    name != "LOCAL_PORT")
                    r.headers.emplace_back(name, value);
        }
        // The push and the index must happen under one lock; otherwise another thread could append
        // or clear in between.
        std::lock_guard lock(mutex);
        requests.push_back(std::move(r));
        return {log_generation, requests.size() - 1};
    }

    void stamp_answered(const LogPlace& place) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        // Say a request is logged at generation 0, index 0, the log is cleared and a new request
        // takes index 0 at generation 1. The old answer then finds a different generation and
        // leaves the new entry alone.
        if (place.generation == log_generation && place.index < requests.size())
            requests[place.index].answered = now;
    }

    // Settles the whole reply without writing any of it: the normal body by path, then a plan's
    // changes, then the encodings, then the headers. It throws when a plan cannot be carried out,
    // and handle() turns that into a 500.
    Answer decide(const httplib::Request& req) {
        const std::string path = path_of(req.target);
        std::unique_lock lock(mutex);
        // Copying the pointer keeps this registry alive even if set_registry() swaps in another
        // during the request. The plan is copied as well, so the lock can be dropped before the
        // JSON work.
        const std::shared_ptr<const Served> now = served;
        std::optional<ReplyPlan> plan;
        if (auto it = path_plans.find(path); it != path_plans.end()) plan = it->second;
        lock.unlock();

        Answer answer;
        int normal_status = 200;
        // Matching the end of the path accepts any prefix before the known interface names,
        // whereas plans are looked up by the exact path.
        if (path.ends_with(list_path)) {
            answer.body = now->list_body;
        } else if (path.ends_with(detail_path)) {
            std::string id;
            try {
                const json::Value request = json::parse(req.body);
                // A missing personId, or one that is not a string, leaves id empty and leads to
                // the unknown-person reply.
                if (const json::Value* v = request.find("personId"); v && v->is_string()) id = v->as_string();
            } catch (const json::ParseError&) {
                // Answered like an unknown person, as a terminal does.
            }
            if (auto it = now->by_id.find(id); it != now->by_id.end())
                answer.body = now->detail_bodies[it->second];
            else
                answer.body = unknown_person_body();
            // Taken again because the id was not known the first time. A plan for the person
            // replaces the one for the path entirely; the two are not merged.
            lock.lock();
            if (auto p = person_plans.find(id); !id.empty() && p != person_plans.end()) plan = p->second;
            lock.unlock();
        } else {
            // Applies when there is no plan. A planned path such as "/hop/1" also comes through
            // here, but then its plan supplies the status.
            normal_status = 404;
            answer.body = json::write_utf8(json::Value(json::Object{
                {"code", json::integer(404)}, {"msg", "no such interface: " + path}, {"data", json::Null{}}}));
        }
        if (plan) {
            answer.plan = std::move(*plan);
        } else {
            answer.plan.status = normal_status;
        }
        const ReplyPlan& p = answer.plan;
        if (p.body) answer.body = *p.body;
        // Order matters: the charset works on text, compression works on the resulting bytes, and
        // the length is taken after both.
        if (!p.charset.empty()) answer.body = encode_text(answer.body, p.charset);
        answer.body = encode_body(answer.body, p.coding);
        if (bodiless(p.status) || req.method == "HEAD") answer.body.clear();

        HeaderList& h = answer.headers;
        h.emplace_back("Content-Type", "application/json;charset=" + (p.charset.empty() ? "UTF-8" : p.charset));
        if (!bodiless(p.status)) h.emplace_back("Content-Length", std::to_string(answer.body.size()));
        // The broken gzip is announced as gzip so that a client tries to unpack it. Likewise both
        // deflate forms get the same name, and the client has to tell them apart from the bytes.
        if (p.coding == Coding::Gzip || p.coding == Coding::CorruptGzip) h.emplace_back("Content-Encoding", "gzip");
        if (p.coding == Coding::Deflate || p.coding == Coding::RawDeflate) h.emplace_back("Content-Encoding", "deflate");
        h.emplace_back("Connection", "close");
        // A plan's header overwrites one of the three defaults named here; others are appended, so
        // a plan can send the same name several times. An overwritten Content-Length is not
        // checked against the body.
        for (const auto& [name, value] : p.headers) {
            auto same = std::find_if(h.begin(), h.end(), [&](const auto& d) { return same_name(d.first, name); });
            const bool is_default = same != h.end() && (same_name(name, "Content-Type") ||
                                                        same_name(name, "Content-Length") ||
                                                        same_name(name, "Connection"));
            if (is_default)
                same->second = value;
            else
                h.emplace_back(name, value);
        }
        // Runs last, so it removes defaults and the plan's own headers alike, in any letter case
        // and every occurrence.
        for (const std::string& name : p.remove_headers)
            std::erase_if(h, [&](const auto& d) { return same_name(d.first, name); });
        return answer;
    }

    // Writes the whole reply on the plain listener's socket.
    void write_raw(Connection& c, const Answer& a) {
        // Set before the first byte, so httplib adds nothing even if a write fails halfway.
        c.answered = true;
        const ReplyPlan& p = a.plan;
        // Sent as is, without a head. keep_open stays false, so the connection closes afterwards.
        if (p.not_http) {
            send_all(c.fd, *p.not_http);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(p.status) + " " + reason_phrase(p.status) + "\r\n";
        for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!send_all(c.fd, head)) return;
        std::string_view body = a.body;
        // With a body of 100 bytes and a cut after 40, the head still says 100, 40 bytes follow
        // and the connection closes. A cut at or beyond the end shortens nothing.
        if (p.cut_after && *p.cut_after < body.size()) body = body.substr(0, *p.cut_after);
        if (p.trickle.count() <= 0) {
            const bool keep_alive = std::any_of(a.headers.begin(), a.headers.end(), [](const auto& h) {
                return same_name(h.first, "Connection") && same_name(h.second, "keep-alive");
            });
            // send_all stands first so that the body goes out whatever the other conditions say.
            // Having cut_after set at all rules out keep-alive, even when nothing was cut.
            c.keep_open = send_all(c.fd, body) && keep_alive && !p.cut_after;
            return;
        }
        // At least 1, or the loop would not advance. Ten bytes in pieces of 4 go out as 4, 4 and 2
        // with two pauses, none before the first. This path leaves keep_open false.
        const std::size_t piece = std::max<std::size_t>(1, p.trickle_bytes);
        for (std::size_t at = 0; at < body.size(); at += piece) {
            if (at > 0 && !pause(p.trickle)) return;
            if (!send_all(c.fd, body.substr(at, piece))) return;
        }
    }

    // The TLS listener answers through httplib's writer, which sets
    // Content-Length and Connection itself; cut and trickle still apply, and
    // a not-HTTP plan closes the connection without a reply.
    void write_response(const httplib::Request& req, httplib::Response& res, const Answer& a) {
        const ReplyPlan& p = a.plan;
        if (p.not_http) {
            // Shuts the connection down without closing the descriptor, which still belongs to
            // httplib.
            if (req.ssl) sockets::shut(static_cast<socket_t>(SSL_get_fd(req.ssl)));
            return;
        }
        res.status = p.status;
        std::string content_type;
        for (const auto& [name, value] : a.headers) {
            // The content type is held back because set_content_provider takes it as an argument.
            if (same_name(name, "Content-Type"))
                content_type = value;
            else if (!same_name(name, "Content-Length") && !same_name(name, "Connection"))
                res.set_header(name, value);
        }
        if (a.body.empty()) return;
        // A provider with a known length keeps httplib from compressing the
        // body once more.
        auto body = std::make_shared<std::string>(a.body);
        // The provider announces the full size but stops at cut. With 100 bytes, a cut at 40 and
        // pieces of 16, it writes 16, 16 and 8, then returns false at offset 40, which makes
        // httplib abandon the reply.
        const std::size_t cut = p.cut_after ? std::min(*p.cut_after, body->size()) : body->size();
        const std::size_t piece = p.trickle.count() > 0 ? std::max<std::size_t>(1, p.trickle_bytes) : body->size();
        // httplib calls the provider after this function has returned, so the lambda shares
        // ownership of the body and holds its own copy of the plan.
        res.set_content_provider(body->size(), content_type,
                                 [this, body, cut, piece, p](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= cut) return false;
                                     if (offset > 0 && p.trickle.count() > 0 && !pause(p.trickle)) return false;
                                     const std::size_t n = std::min(piece, cut - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
    }

    // The path of a request on either listener: log it, decide the answer, wait out the delay,
    // note the time, write.
    void handle(const httplib::Request& req, httplib::Response& res, bool over_tls) {
        const LogPlace place = record(req, over_tls);
        Answer answer;
        try {
            answer = decide(req);
        } catch (const std::exception& e) {
            // A plan the simulator cannot carry out (an unknown charset, say)
            // is the test's mistake; say so loudly rather than answer normally.
            std::cerr << "terminal simulator: cannot answer " << req.method << " " << req.target << ": "
                      << e.what() << "\n";
            // decide() threw before answer was assigned, so these values start from a default plan
            // and none of the failed one's settings apply.
            answer.plan.status = 500;
            answer.body = std::string("simulator: ") + e.what();
            answer.headers = {{"Content-Type", "text/plain"},
                              {"Content-Length", std::to_string(answer.body.size())},
                              {"Connection", "close"}};
        }
        // The server's general delay and the plan's own are added together.
        if (!pause(options.delay + answer.plan.delay)) {
            // Stopping: no reply at all rather than httplib's default one.
            if (current_connection) current_connection->answered = true;
            return;
        }
        // Stamped before writing, so a client that already has its reply finds the time in the
        // log.
        stamp_answered(place);
        if (current_connection)
            write_raw(*current_connection, answer);
        else
            write_response(req, res, answer);
    }

    // Sends the listed methods to handle() for any path; httplib also passes HEAD requests to the
    // Get handlers. The handlers capture this, so the Impl must outlive both servers.
    void route(httplib::Server& server, bool over_tls) {
        const auto handler = [this, over_tls](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, over_tls);
        };
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Patch(".*", handler);
        server.Delete(".*", handler);
        server.Options(".*", handler);
    }
};

// Prepares the data, binds the listeners and starts the threads last. Each SimulatorError is
// thrown before a thread exists, so a failed construction leaves none running.
TerminalSimulator::TerminalSimulator(Registry registry, ServerOptions options)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = options;
    s.served = prepare(std::move(registry));

    s.route(s.plain, false);
    if (options.port == 0) {
        // The system picks a free port, and the chosen number is kept for port() and address().
        const int port = s.plain.bind_to_any_port(loopback);
        if (port <= 0) throw SimulatorError("terminal simulator: cannot listen on 127.0.0.1 (any port)");
        s.port = static_cast<std::uint16_t>(port);
    } else {
        if (!s.plain.bind_to_port(loopback, options.port))
            throw SimulatorError("terminal simulator: cannot listen on 127.0.0.1:" + std::to_string(options.port));
        s.port = options.port;
    }

    if (options.https) {
        // Frees its certificate and key at the end of this block, so the server must hold its own
        // references by then. Just the PEM text is kept, for clients that need to trust it.
        SelfSigned identity;
        try {
            identity = make_self_signed();
        } catch (const std::runtime_error& e) {
            // Rethrown as SimulatorError, the type used for the other setup failures here.
            throw SimulatorError(std::string("terminal simulator: ") + e.what());
        }
        s.tls = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get());
        if (!s.tls->is_valid()) throw SimulatorError("terminal simulator: TLS listener could not be set up");
        s.certificate_pem = identity.certificate_pem;
        s.route(*s.tls, true);
        const int port = s.tls->bind_to_any_port(loopback);
        if (port <= 0) throw SimulatorError("terminal simulator: cannot listen for TLS on 127.0.0.1");
        s.tls_port = static_cast<std::uint16_t>(port);
    }

    // Bound sockets already queue connections; the threads only accept them.
    s.plain_thread = std::thread([&s] {
        // Comes before the accept loop, whose worker threads inherit the signal mask.
        sockets::ignore_broken_pipes();
        s.plain.listen_after_bind();
        // Set however the loop ended, including a failure right at the start; the destructor's
        // wait depends on it.
        s.plain_done = true;
    });
    if (s.tls)
        s.tls_thread = std::thread([&s] {
            sockets::ignore_broken_pipes();
            s.tls->listen_after_bind();
            s.tls_done = true;
        });
}

// Raises the flag, wakes sleeping handlers, stops the accept loops and then joins the threads.
TerminalSimulator::~TerminalSimulator() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.stop_mutex);
        // Set under the mutex that pause() waits with. Otherwise a handler could see false, miss
        // the notification and sleep out its full delay.
        s.stopping = true;
    }
    s.stop_signal.notify_all();
    // httplib's stop() does nothing before the accept loop runs, so a stop
    // right after the start waits for the loop first.
    const auto stop = [](httplib::Server& server, const std::atomic<bool>& done) {
        while (!server.is_running() && !done) std::this_thread::yield();
        server.stop();
    };
    stop(s.plain, s.plain_done);
    if (s.tls) stop(*s.tls, s.tls_done);
    // The loops and handlers use members of Impl, so both threads must have ended before impl_ is
    // destroyed.
    if (s.plain_thread.joinable()) s.plain_thread.join();
    if (s.tls_thread.joinable()) s.tls_thread.join();
}

std::uint16_t TerminalSimulator::port() const { return impl_->port; }

std::string TerminalSimulator::address() const { return std::string(loopback) + ":" + std::to_string(impl_->port); }

std::uint16_t TerminalSimulator::https_port() const { return impl_->tls_port; }

std::string TerminalSimulator::certificate_pem() const { return impl_->certificate_pem; }

// Builds the Location text for a path on this simulator.
std::string TerminalSimulator::location(const std::string& path, LocationForm form) const {
    switch (form) {
        case LocationForm::Absolute:
            return "http://" + address() + path;
        case LocationForm::Relative:
            return path;
        case LocationForm::Https:
            // Port 0 would give a useless address, so the mistake is reported instead.
            if (impl_->tls_port == 0) throw SimulatorError("https location asked of a simulator without TLS");
            return "https://" + std::string(loopback) + ":" + std::to_string(impl_->tls_port) + path;
        case LocationForm::OtherScheme:
            // Uses the plain listener's address, though nothing here speaks that scheme.
            return "ftp://" + address() + path;
        case LocationForm::Missing:
            // An empty string is not the same as no header; plan_redirect_chain() skips this call
            // to leave Location out.
            return {};
    }
    return {};
}

// Returns a copy, so later changes to the served registry do not reach the caller.
Registry TerminalSimulator::registry() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->served->registry;
}

void TerminalSimulator::set_registry(Registry registry) {
    // Serialising happens before the lock is taken, so requests are not held up by it. Those
    // already being decided finish with the old registry.
    auto served = prepare(std::move(registry));
    std::lock_guard lock(impl_->mutex);
    impl_->served = std::move(served);
}

// The path has to be given without a query, since decide() strips it before the lookup. The plan
// serves every matching request until it is replaced or cleared.
void TerminalSimulator::set_reply(const std::string& path, ReplyPlan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->path_plans.insert_or_assign(path, std::move(plan));
}

// A plan stored under an empty id is never used, because decide() skips the lookup for one.
void TerminalSimulator::set_detail_reply(const std::string& person_id, ReplyPlan plan) {
    std::lock_guard lock(impl_->mutex);
    impl_->person_plans.insert_or_assign(person_id, std::move(plan));
}

void TerminalSimulator::clear_replies() {
    std::lock_guard lock(impl_->mutex);
    impl_->path_plans.clear();
    impl_->person_plans.clear();
}

std::vector<RecordedRequest> TerminalSimulator::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void TerminalSimulator::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
    // Raised under the same lock as the clearing, so replies still under way cannot stamp entries
    // of the new log.
    ++impl_->log_generation;
}

std::string RecordedRequest::path() const { return path_of(target); }

// With repeated headers the first one sent is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return std::nullopt;
}

// Plans one redirect per hop. Three hops from "/a" to "/b" give "/a" to "/hop/1", "/hop/1" to
// "/hop/2" and "/hop/2" to "/b"; a single hop leads straight from one to the other. The target
// itself gets no plan.
void plan_redirect_chain(TerminalSimulator& simulator, const std::string& from, const std::string& to,
                         int hops, int code, LocationForm form) {
    if (hops < 1) throw std::invalid_argument("a redirect chain needs at least one hop");
    for (int k = 1; k <= hops; ++k) {
        // The intermediate paths are the same for each chain, so planning a second one on the same
        // simulator overwrites the hops they share.
        const std::string source = k == 1 ? from : "/hop/" + std::to_string(k - 1);
        const std::string target = k == hops ? to : "/hop/" + std::to_string(k);
        std::optional<std::string> location;
        // For Missing the optional stays empty and redirect() adds no Location header, so a client
        // cannot follow beyond the first reply.
        if (form != LocationForm::Missing) location = simulator.location(target, form);
        simulator.set_reply(source, redirect(code, std::move(location)));
    }
}

}  // namespace brinmoor::sim
