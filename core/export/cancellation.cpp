#include "core/export/cancellation.h"

#include <cerrno>
#include <thread>

namespace brinmoor {

struct CancelToken::Slot {
    std::atomic<CancelToken::Waiter*> waiter{nullptr};
    Slot* next = nullptr;  // set before the slot is published, never changed after
    static_assert(std::atomic<CancelToken::Waiter*>::is_always_lock_free);
};

CancelToken::Registration::Registration(const CancelToken& token, Waiter& waiter)
    : token_(token), slot_(nullptr) {
    for (Slot* s = token.slots_.load(); s != nullptr; s = s->next) {
        Waiter* none = nullptr;
        if (s->waiter.compare_exchange_strong(none, &waiter)) {
            slot_ = s;
            return;
        }
    }
    auto* fresh = new Slot;
    fresh->waiter.store(&waiter);
    fresh->next = token.slots_.load();
    while (!token.slots_.compare_exchange_weak(fresh->next, fresh)) {
    }
    slot_ = fresh;
}

CancelToken::Registration::~Registration() {
    slot_->waiter.store(nullptr);
    // A cancel that loaded the waiter before the store above may still be
    // calling it; it is out within a few instructions.
    while (token_.walking_.load() != 0) std::this_thread::yield();
}

CancelToken::~CancelToken() {
    for (Slot* s = slots_.load(); s != nullptr;) {
        Slot* next = s->next;
        delete s;
        s = next;
    }
}

void CancelToken::cancel() noexcept {
    // A signal handler must leave errno as it found it; a wake may set it.
    const int saved_errno = errno;
    cancelled_.store(true, std::memory_order_release);
    walking_.fetch_add(1);
    for (Slot* s = slots_.load(); s != nullptr; s = s->next)
        if (Waiter* w = s->waiter.load()) w->wake();
    walking_.fetch_sub(1);
    errno = saved_errno;
}

const CancelToken& never_cancelled() {
    static const CancelToken token;
    return token;
}

}  // namespace brinmoor
