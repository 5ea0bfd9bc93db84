#pragma once
// What kind of failure ended an export, so that a window or a console can tell
// the user in words of their own without reading the technical message.

#include <chrono>
#include <stdexcept>
#include <string>

namespace brinmoor {

enum class FailureKind {
    NoAddress,           // the address gives no usable URL
    Unreachable,         // refused, no route, name not resolved, connect timed out
    Interrupted,         // the exchange broke: cut, not HTTP, bad coding, redirects
    Stalled,             // no byte of a reply for the stall limit
    ErrorStatus,         // the list reply's status was 400-599
    UnreadableReply,     // a reply that is not JSON, or a member missing or of another kind
    FacesFolderMissing,  // the faces folder is not there
    TableNotWritten,     // out.csv could not be replaced
    PictureNotSaved,     // a picture could not be decoded or written
};

// A failed call to a terminal, as the client classifies it. The message names
// the request and the cause.
class CallError : public std::runtime_error {
public:
    CallError(FailureKind kind, const std::string& message, long status = 0,
              std::chrono::milliseconds stall_limit = {})
        : std::runtime_error(message), kind_(kind), status_(status), stall_limit_(stall_limit) {}

    FailureKind kind() const noexcept { return kind_; }
    // The reply's status for ErrorStatus, else 0.
    long status() const noexcept { return status_; }
    // The limit that ran out for Stalled, else zero.
    std::chrono::milliseconds stall_limit() const noexcept { return stall_limit_; }

private:
    FailureKind kind_;
    long status_;
    std::chrono::milliseconds stall_limit_;
};

// A duration in seconds as the messages write it: "60", "0.3", "1.25".
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace brinmoor
