#pragma once
// Undoing the Content-Encoding of a reply body.

#include <stdexcept>
#include <string>
#include <string_view>

namespace brinmoor::net {

// Compressed data that cannot be inflated: corrupt, cut short, or followed by
// bytes that belong to no stream.
class ContentCodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns body with the codings of a Content-Encoding value undone, the last
// listed first. gzip (also x-gzip, several members in a row) and deflate (with
// or without the zlib wrapper) are inflated, identity is skipped; a value naming
// any other coding leaves the body as it came. Names are matched in any letter
// case. An empty body stays empty. Throws ContentCodingError.
std::string decode_content(std::string_view coding, std::string body);

}  // namespace brinmoor::net
