#pragma once
// The one definition of a usable terminal address, for the window's field and
// the console program alike.

#include <string_view>

namespace brinmoor {

// Whether text (UTF-8) begins with a dotted IPv4 address: three numbers 0-255
// without a leading zero, each followed by a dot, then the first digits of a
// fourth; ASCII digits only. Only the start is judged: whatever follows the
// leading match ("1.2.3.4:8080", "1.2.3.4abc") passes. The empty text fails.
[[nodiscard]] bool begins_with_ipv4_address(std::string_view text);

}  // namespace brinmoor
