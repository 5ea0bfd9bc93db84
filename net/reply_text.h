#pragma once
// Reading a reply body as text by the charset its Content-Type names.

#include <string>
#include <string_view>

namespace brinmoor {

// Returns the body as UTF-8. The charset parameter of content_type wins (an
// unsupported name reads as UTF-8); without one a media type containing "text"
// reads as ISO-8859-1, one containing "application/json" as UTF-8, anything else
// by detection from the bytes (UTF-8 where nothing is detected). Bytes that do
// not fit become U+FFFD. A body that is valid UTF-8 and read as UTF-8 is moved
// through without a copy.
std::string decode_reply_text(std::string_view content_type, std::string body);

}  // namespace brinmoor
