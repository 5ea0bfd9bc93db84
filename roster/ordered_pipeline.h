#pragma once
// Work on numbered items spread over threads, its results taken in order: each
// worker takes the next item as long as it is within a window of the item the
// calling thread is waiting for, so at most `window` results are held at once
// however slow the consumer is. The results live in the window's slots and
// each worker keeps a scratch of its own, both from item to item, so buffers
// in them are taken again rather than made anew for every item.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/export/cancellation.h"

namespace brinmoor::roster {

// Calls work(i, scratch, result) for every i in [0, count) on `threads` threads
// (at least one), and consume(i, result) on the calling thread in the order of
// i. `result` is the slot's Result as the item `window` before left it: work
// sets every part of it. Stops early when consume returns false or `cancel`
// is cancelled, which wakes the calling thread's wait at once. What work or
// consume throws is rethrown here, work's first; every thread is joined
// before it returns.
template <class Result, class Scratch>
void run_in_order(std::size_t count, unsigned threads, std::size_t window,
                  const std::function<void(std::size_t, Scratch&, Result&)>& work,
                  const std::function<bool(std::size_t, Result&)>& consume,
                  const CancelToken& cancel) {
    window = std::max<std::size_t>(window, 1);
    std::mutex mutex;
    std::condition_variable room;  // a slot freed, or the stop: for the workers
    std::vector<Result> slots(window);
    std::vector<char> ready(window, 0);
    std::size_t next_item = 0, consumed = 0;
    bool stop = false;
    std::exception_ptr failure;

    // The calling thread waits on this count, which goes up with every result,
    // failure and cancel: a cancel (from a signal handler, say) may only touch
    // atomics. On Windows a cancel comes from the console's handler thread,
    // never from a signal handler, and libstdc++'s atomic wait there (no futex)
    // can miss a wake-up: the condition variable wakes the wait instead.
    struct Events final : CancelToken::Waiter {
        std::atomic<std::uint32_t> count{0};
        static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
        std::mutex& mutex;
        std::condition_variable& woken;
        Events(std::mutex& m, std::condition_variable& c) : mutex(m), woken(c) {}
        void wake() noexcept override {
            count.fetch_add(1);
#ifdef _WIN32
            { std::lock_guard lock(mutex); }
            woken.notify_all();
#else
            count.notify_all();
#endif
        }
    } events(mutex, room);

    const auto worker = [&] {
        Scratch scratch;
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] {
                    return stop || next_item >= count || next_item < consumed + window;
                });
                if (stop || next_item >= count) return;
                item = next_item++;
            }
            try {
                work(item, scratch, slots[item % window]);
                std::lock_guard lock(mutex);
                ready[item % window] = 1;
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            room.notify_all();
            events.wake();
        }
    };

    std::vector<std::thread> pool;
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (std::thread& t : pool) t.join();
        pool.clear();
    };
    const CancelToken::Registration woken_by_cancel(cancel, events);
    try {
        for (unsigned t = 0; t < std::max(threads, 1u) && t < count; ++t) pool.emplace_back(worker);
        for (std::size_t item = 0; item < count; ++item) {
            const std::size_t slot = item % window;
            bool have = false;
            for (;;) {
                // Read before looking, so that whatever happens after the look
                // has moved it on and the wait returns at once.
                const std::uint32_t seen = events.count.load();
                if (cancel.cancelled()) break;
                {
                    std::lock_guard lock(mutex);
                    if (failure) break;
                    have = ready[slot] != 0;
                }
                if (have) break;
#ifdef _WIN32
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return events.count.load() != seen; });
#else
                events.count.wait(seen);
#endif
            }
            if (!have) break;
            const bool more = consume(item, slots[slot]);
            {
                std::lock_guard lock(mutex);
                ready[slot] = 0;
                consumed = item + 1;
            }
            room.notify_all();
            if (!more) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brinmoor::roster
