#pragma once
// Stopping a running export from another thread (a window's cancel button, a
// console's Ctrl+C): the export checks the token before every request and the
// HTTP client while a transfer is in flight.

#include <atomic>
#include <exception>

namespace brinmoor {

class CancelToken {
public:
    // Safe from any thread and from a signal handler (a lock-free store).
    void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    [[nodiscard]] bool cancelled() const noexcept {
        return cancelled_.load(std::memory_order_acquire);
    }

private:
    std::atomic<bool> cancelled_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

// A token nobody cancels, for calls made outside an export.
const CancelToken& never_cancelled();

// Thrown by a step that found its token cancelled. Not a failure: it derives
// from std::exception only, so handlers of std::runtime_error let it pass.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throw_if_cancelled(const CancelToken& token) {
    if (token.cancelled()) throw Cancelled();
}

}  // namespace brinmoor
