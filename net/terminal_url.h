#pragma once
// Request URLs: the address the user typed, placed between "http://" and a
// request path, and the targets of redirects. Both are checked before anything
// is sent, so an unusable URL never reaches the network.

#include <stdexcept>
#include <string>
#include <string_view>

namespace brinmoor::net {

// A URL that names no usable host, port or scheme; the message says why.
class UrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the URL for "http://" + address + path in the form handed to libcurl.
// The address is taken as typed: a tail with a slash starts the path, "?" or "#"
// moves the path into the query or the fragment, the text after the last "@"
// before the path is the host, an empty port and port 0 mean 80. Throws
// UrlError when there is no host, the host holds a blank or another character
// a host cannot hold, or the port is not a number from 0 to 65535.
std::string request_url(std::string_view address, std::string_view path);

// Returns the URL a redirect leads to: location (a Location header's value)
// resolved against current. An empty location or a bare fragment leads back to
// current. Throws UrlError when the target cannot be parsed, names no host, or
// has a scheme other than http and https.
std::string redirect_target(const std::string& current, std::string_view location);

}  // namespace brinmoor::net
