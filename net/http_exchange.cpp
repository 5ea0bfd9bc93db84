#include "net/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

#include "net/content_coding.h"
#include "net/terminal_url.h"

namespace brinmoor::net {
namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
    // Thread-safe by the rules of function-local statics.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        throw TransferError(FailureKind::Interrupted,
                            std::string("cannot start libcurl: ") + curl_easy_strerror(rc));
    }
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

HeaderList header_list(std::initializer_list<const char*> lines) {
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* grown = curl_slist_append(list, line);
        if (grown == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    return HeaderList(list);
}

// Where a hop's body goes. The first piece reserves the whole announced length,
// so that a large body is received into one buffer instead of being copied on
// every doubling; a length beyond reserve_limit is not trusted that far.
struct BodySink {
    CURL* handle = nullptr;
    std::string body;
};

constexpr curl_off_t reserve_limit = 64 * 1024 * 1024;

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    if (sink->body.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0)
            sink->body.reserve(static_cast<std::size_t>(std::min(length, reserve_limit)));
    }
    sink->body.append(data, size * count);
    return size * count;
}

template <typename T>
void set(CURL* h, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK) {
        throw TransferError(FailureKind::Interrupted,
                            std::string("cannot set up the request: ") + curl_easy_strerror(rc));
    }
}

// The value of a header of the last reply; several headers of that name are
// joined by ", " as HTTP's list rule allows.
std::optional<std::string> reply_header(CURL* h, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    std::string value = header->value;
    for (std::size_t i = 1; i < header->amount; ++i) {
        curl_header* more = nullptr;
        if (curl_easy_header(h, name, i, CURLH_HEADER, -1, &more) != CURLHE_OK) break;
        value += ", ";
        value += more->value;
    }
    return value;
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool turns_into_get(long status) { return status == 301 || status == 302 || status == 303; }

// Settings shared by every hop of one call.
void set_up_handle(CURL* h, char* error_buffer, BodySink* sink) {
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_ERRORBUFFER, error_buffer);
    set(h, CURLOPT_WRITEFUNCTION, append_body);
    set(h, CURLOPT_WRITEDATA, static_cast<void*>(sink));
    // A picture's reply of some 130 KB comes in with one read, not seven.
    set(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed below: libcurl's own following keeps Content-Type
    // on the GET after 301/302/303.
    set(h, CURLOPT_FOLLOWLOCATION, 0L);
    set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(h, CURLOPT_HTTP09_ALLOWED, 0L);
    // Each request gets a connection of its own, closed after its reply.
    set(h, CURLOPT_FRESH_CONNECT, 1L);
    set(h, CURLOPT_FORBID_REUSE, 1L);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    // Terminals sit on the local network: always connect to them directly.
    set(h, CURLOPT_PROXY, "");
    // An empty cookie file starts the cookie engine with no cookies; the handle
    // lives for one call, so cookies never outlast it.
    set(h, CURLOPT_COOKIEFILE, "");
    // No Accept-Encoding is set on purpose: libcurl would then decode codings it
    // knows (br, zstd) and fail on unknown ones, which must be read as they came.
}

// Failures that mean no exchange could begin.
FailureKind kind_of(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:  // only the connection has a time limit
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return FailureKind::Unreachable;
        default:
            return FailureKind::Interrupted;
    }
}

// Every byte that moved so far, either way, headers included.
curl_off_t bytes_moved(CURL* h) {
    curl_off_t down = 0;
    curl_off_t up = 0;
    long header = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &header);
    return down + up + header;
}

}  // namespace

// A multi handle that transfers run through, one at a time.
class TransferScope::Loop final : public CancelToken::Waiter {
public:
    Loop() : multi_(curl_multi_init()) {
        if (multi_ == nullptr)
            throw TransferError(FailureKind::Interrupted, "cannot start a libcurl transfer loop");
    }
    ~Loop() { curl_multi_cleanup(multi_); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    CURLM* multi() const { return multi_; }

    // Ends a curl_multi_poll of this loop at once, from any thread; libcurl
    // writes one byte to its socket pair, which a signal handler may do too.
    void wake() noexcept override { curl_multi_wakeup(multi_); }

private:
    CURLM* multi_;
};

namespace {

// The innermost scope's loop on this thread; a plain pointer, so that nothing
// runs when the thread ends.
thread_local TransferScope::Loop* current_loop = nullptr;

// The milliseconds to wait for, at least 1 and at most what a poll takes.
int poll_ms(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
}

// Runs one hop's transfer as curl_easy_perform would, through the loop of
// this thread's TransferScope, or one of its own without a scope. The wait between steps ends on the socket, on libcurl's own
// timers, on a cancel (which wakes it) and at the stall limit, so nothing
// wakes it for nothing while bytes flow. Throws Cancelled, and TransferError
// (Stalled, its message after where) when no byte moved for stall.
CURLcode perform(CURL* h, const CancelToken& cancel, std::chrono::milliseconds stall,
                 const std::string& where) {
    std::optional<TransferScope::Loop> own;
    TransferScope::Loop& loop = current_loop != nullptr ? *current_loop : own.emplace();
    CURLM* multi = loop.multi();
    if (curl_multi_add_handle(multi, h) != CURLM_OK)
        throw TransferError(FailureKind::Interrupted, "cannot start a libcurl transfer");
    // Taken off the loop however the transfer ends, so that the next request
    // starts on an empty loop and the easy handle can go.
    const auto detach = [multi](CURL* easy) { curl_multi_remove_handle(multi, easy); };
    const std::unique_ptr<CURL, decltype(detach)> attached(h, detach);
    // Registered before the first look at the token: a cancel after that look
    // leaves a byte in the socket pair, which ends the next wait at once.
    const CancelToken::Registration woken_by_cancel(cancel, loop);

    curl_off_t moved = 0;
    Clock::time_point last_move = Clock::now();
    for (;;) {
        throw_if_cancelled(cancel);
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK)
            throw TransferError(FailureKind::Interrupted,
                                std::string("libcurl failed: ") + curl_multi_strerror(mc));
        if (running == 0) break;

        const Clock::time_point now = Clock::now();
        if (const curl_off_t total = bytes_moved(h); total != moved) {
            moved = total;
            last_move = now;
        } else if (now - last_move >= stall) {
            throw TransferError(FailureKind::Stalled,
                                where + "the terminal sent no data for " + seconds_text(stall) +
                                    " s",
                                0, stall);
        }
        const CURLMcode pc =
            curl_multi_poll(multi, nullptr, 0, poll_ms(last_move + stall - now), nullptr);
        if (pc != CURLM_OK)
            throw TransferError(FailureKind::Interrupted,
                                std::string("libcurl failed: ") + curl_multi_strerror(pc));
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) return message->data.result;
    return CURLE_OK;
}

}  // namespace

HttpReply post_json(const std::string& url, const std::string& body, const CancelToken& cancel,
                    std::chrono::milliseconds stall) {
    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw TransferError(FailureKind::Interrupted, "cannot create a libcurl handle for " + url);
    CURL* h = handle.get();

    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink received{h, {}};
    set_up_handle(h, error_buffer, &received);

    // Only Content-Type is ours; libcurl's Expect and Accept are switched off.
    const HeaderList post_headers =
        header_list({"Content-Type: application/json", "Expect:", "Accept:"});
    const HeaderList get_headers = header_list({"Expect:", "Accept:"});

    std::string current = url;
    bool post = true;
    for (int redirects = 0;;) {
        // A fresh buffer: the reservation fits this hop's body, not the last's.
        received.body = std::string();
        error_buffer[0] = '\0';
        set(h, CURLOPT_URL, current.c_str());
        if (post) {
            set(h, CURLOPT_POST, 1L);
            set(h, CURLOPT_POSTFIELDS, body.c_str());
            set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            set(h, CURLOPT_HTTPHEADER, post_headers.get());
        } else {
            set(h, CURLOPT_HTTPGET, 1L);
            set(h, CURLOPT_HTTPHEADER, get_headers.get());
        }

        // The caller names the request; only a later hop needs naming here.
        const std::string where = current == url ? "" : "at redirect target " + current + ": ";
        const CURLcode rc = perform(h, cancel, stall, where);
        if (rc != CURLE_OK) {
            throw TransferError(kind_of(rc), where + (error_buffer[0] != '\0'
                                                          ? error_buffer
                                                          : curl_easy_strerror(rc)));
        }

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (is_followed_redirect(status)) {
            if (const auto location = reply_header(h, "Location")) {
                if (redirects == max_redirects) {
                    throw TransferError(FailureKind::Interrupted,
                                        where + "status " + std::to_string(status) + " after " +
                                            std::to_string(max_redirects) +
                                            " redirects in a row; no more are followed");
                }
                ++redirects;
                current = redirect_target(current, *location);
                if (turns_into_get(status)) post = false;
                continue;
            }
        }

        HttpReply reply;
        reply.status = status;
        reply.content_type = reply_header(h, "Content-Type").value_or("");
        try {
            reply.body = decode_content(reply_header(h, "Content-Encoding").value_or(""),
                                        std::move(received.body));
        } catch (const ContentCodingError& e) {
            throw TransferError(FailureKind::Interrupted, where + e.what());
        }
        reply.url = current;
        return reply;
    }
}

TransferScope::TransferScope() : loop_(std::make_unique<Loop>()), outer_(current_loop) {
    current_loop = loop_.get();
}

TransferScope::~TransferScope() { current_loop = outer_; }

}  // namespace brinmoor::net
