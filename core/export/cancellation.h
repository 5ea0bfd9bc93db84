#pragma once
// Stopping a running export from another thread (a window's cancel button, a
// console's Ctrl+C): the export checks the token before every request and the
// HTTP client while a transfer is in flight.

#include <atomic>
#include <exception>

namespace brinmoor {

class CancelToken {
    struct Slot;

public:
    // Something blocked in a wait that a cancel must end at once, such as a
    // transfer waiting on a silent socket. wake() is called from cancel(), so
    // from any thread and from a signal handler: it must be async-signal-safe.
    class Waiter {
    public:
        virtual void wake() noexcept = 0;

    protected:
        ~Waiter() = default;
    };

    // Keeps a waiter registered with a token while it lives. The registration
    // ends before the destructor returns, and no cancel() is still inside
    // the waiter's wake() by then, so the waiter may go right after.
    class Registration {
    public:
        Registration(const CancelToken& token, Waiter& waiter);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        const CancelToken& token_;
        Slot* slot_;
    };

    CancelToken() = default;
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Safe from any thread and from a signal handler: lock-free stores and
    // loads, then the wake() of every registered waiter.
    void cancel() noexcept;
    [[nodiscard]] bool cancelled() const noexcept {
        return cancelled_.load(std::memory_order_acquire);
    }

private:
    std::atomic<bool> cancelled_{false};
    // Slots for waiters, in a list that only grows while the token lives, so
    // a cancel walks it without a lock; a free slot is taken again first.
    mutable std::atomic<Slot*> slots_{nullptr};
    // cancel() calls inside the walk: a registration ends after they leave.
    mutable std::atomic<int> walking_{0};
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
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
