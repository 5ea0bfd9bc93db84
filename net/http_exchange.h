#pragma once
// One call to a terminal over HTTP: a JSON POST, the redirects it leads to,
// and the final reply's body with its content coding undone.

#include <chrono>
#include <memory>
#include <string>

#include "core/export/cancellation.h"
#include "core/export/export_failure.h"

namespace brinmoor::net {

// The exchange broke: no connection (Unreachable), a reply cut short or not
// HTTP, a compressed body that cannot be inflated, too many redirects
// (Interrupted), no byte for the stall limit (Stalled). The message says why,
// and names the redirect target when a later hop failed.
class TransferError : public CallError {
public:
    using CallError::CallError;
};

// Redirect replies followed in a row; one more is a failure.
inline constexpr int max_redirects = 30;

// How long a connection may take to open.
inline constexpr std::chrono::milliseconds connect_timeout{10'000};
// How long a reply may send no byte before the exchange counts as broken.
inline constexpr std::chrono::milliseconds stall_limit{60'000};

struct HttpReply {
    long status = 0;
    // The Content-Type header, empty when the reply has none.
    std::string content_type;
    // The body, inflated when the reply announced gzip or deflate.
    std::string body;
    // The URL that gave this reply, after any redirects.
    std::string url;
};

// While it lives, the transfers this thread makes go through one libcurl multi
// handle and its one wake-up socket pair, rather than a new pair for every
// request: make one where a thread runs its exports. Scopes nest; each ends on
// the thread that made it. Its end, not the thread's, releases the handle:
// Windows runs a thread's exit under the loader lock, where libcurl's cleanup
// can deadlock.
class TransferScope {
public:
    TransferScope();
    ~TransferScope();
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

    class Loop;

private:
    std::unique_ptr<Loop> loop_;
    Loop* outer_;
};

// POSTs body with "Content-Type: application/json" to url (a URL from
// request_url) over a connection of its own, and returns the final reply.
// 301, 302 and 303 with a Location turn the request into a GET without body and
// Content-Type, 307 and 308 repeat it as it stands; cookies set along the way go
// with the later hops of this call only; an https hop verifies the peer's
// certificate. Waits up to connect_timeout for each connection, and fails when
// no byte moves for stall (normally stall_limit). Checks cancel all along, and
// a cancel wakes the transfer's wait at once, even on a silent socket: it is
// aborted and Cancelled thrown. Within a TransferScope the transfers share its
// libcurl multi handle; without one, each call makes its own.
// Throws TransferError, and UrlError for an unusable redirect target.
HttpReply post_json(const std::string& url, const std::string& body,
                    const CancelToken& cancel = never_cancelled(),
                    std::chrono::milliseconds stall = stall_limit);

}  // namespace brinmoor::net
