#pragma once
// The one-line diagnostics of an export's end, the same for the window and the
// console program.

#include <cstddef>
#include <optional>
#include <string>

namespace brinmoor {

// "export from <address> failed: <what>", on one line whatever the texts hold.
std::string failure_line(const std::string& address, const std::string& what);

// "export from <address> cancelled after <done> of <persons> persons", or
// "... cancelled before the person list arrived" when persons is unknown.
std::string cancelled_line(const std::string& address, std::optional<std::size_t> persons,
                           std::size_t done);

}  // namespace brinmoor
