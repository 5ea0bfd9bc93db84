#pragma once
// Text from outside (an address, a file name, a system's words) as the run's
// messages show it.

#include <string>
#include <string_view>

namespace brinmoor {

// The text with each control character made "?", so that it can neither break
// a line nor steer the console or a label it is shown in.
[[nodiscard]] std::string shown(std::string_view text);

}  // namespace brinmoor
