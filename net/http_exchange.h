#pragma once
// One call to a terminal over HTTP: a JSON POST, the redirects it leads to,
// and the final reply's body with its content coding undone.

#include <stdexcept>
#include <string>

namespace brinmoor::net {

// The exchange broke: no connection, a reply cut short or not HTTP, a
// compressed body that cannot be inflated, too many redirects. The message says
// why, and names the redirect target when a later hop failed.
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Redirect replies followed in a row; one more is a failure.
inline constexpr int max_redirects = 30;

struct HttpReply {
    long status = 0;
    // The Content-Type header, empty when the reply has none.
    std::string content_type;
    // The body, inflated when the reply announced gzip or deflate.
    std::string body;
    // The URL that gave this reply, after any redirects.
    std::string url;
};

// POSTs body with "Content-Type: application/json" to url (a URL from
// request_url) over a connection of its own, and returns the final reply.
// 301, 302 and 303 with a Location turn the request into a GET without body and
// Content-Type, 307 and 308 repeat it as it stands; cookies set along the way go
// with the later hops of this call only; an https hop verifies the peer's
// certificate. Waits up to about 10 s for each connection and without limit for
// a reply. Throws TransferError, and UrlError for an unusable redirect target.
HttpReply post_json(const std::string& url, const std::string& body);

}  // namespace brinmoor::net
