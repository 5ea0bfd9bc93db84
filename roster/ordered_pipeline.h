#pragma once
// Work on numbered items spread over threads, its results taken in order: each
// worker takes the next item as long as it is within a window of the item the
// calling thread is waiting for, so at most `window` results are held at once
// however slow the consumer is.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brinmoor::roster {

// Calls work(i) for every i in [0, count) on `threads` threads (at least one)
// and consume(i, result) on the calling thread in the order of i. Stops early
// when consume returns false or `stopped()` (asked while waiting, so a stop is
// seen within a tenth of a second) returns true. What work or consume throws
// is rethrown here, work's first; every thread is joined before it returns.
template <class Result>
void run_in_order(std::size_t count, unsigned threads, std::size_t window,
                  const std::function<Result(std::size_t)>& work,
                  const std::function<bool(std::size_t, Result&)>& consume,
                  const std::function<bool()>& stopped) {
    window = std::max<std::size_t>(window, 1);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> slots(window);
    std::size_t next_item = 0, consumed = 0;
    bool stop = false;
    std::exception_ptr failure;

    const auto worker = [&] {
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || next_item >= count || next_item < consumed + window;
                });
                if (stop || next_item >= count) return;
                item = next_item++;
            }
            try {
                Result result = work(item);
                std::lock_guard lock(mutex);
                slots[item % window] = std::move(result);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool) t.join();
        pool.clear();
    };
    try {
        for (unsigned t = 0; t < std::max(threads, 1u) && t < count; ++t) pool.emplace_back(worker);
        for (std::size_t item = 0; item < count; ++item) {
            Result result;
            {
                std::unique_lock lock(mutex);
                std::optional<Result>& slot = slots[item % window];
                while (!slot && !failure) {
                    if (stopped && stopped()) break;
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                }
                if (failure || !slot) break;
                result = std::move(*slot);
                slot.reset();
                consumed = item + 1;
            }
            changed.notify_all();
            if (!consume(item, result)) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brinmoor::roster
