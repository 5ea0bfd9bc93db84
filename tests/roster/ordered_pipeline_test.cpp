// Work spread over threads and taken in order: every result in its place, the
// slots' and the workers' buffers taken again from item to item, a cancel that
// ends the wait for a result that is not coming, and a failure passed on.

#include "roster/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace brinmoor::roster {
namespace {

struct Scratch {
    std::string buffer;
};

TEST(RunInOrder, TakesEveryResultInOrderAndItsBuffersAgain) {
    constexpr std::size_t count = 2000, window = 6;
    constexpr unsigned threads = 4;
    std::mutex seen_mutex;
    std::set<const void*> slot_buffers, worker_buffers;
    std::size_t next = 0;
    run_in_order<std::string, Scratch>(
        count, threads, window,
        [&](std::size_t i, Scratch& scratch, std::string& result) {
            // Buffers a few times a small allocation, as a picture's are.
            scratch.buffer.resize(256 * 1024);
            result.resize(300 * 1024);
            result.replace(0, 20, std::to_string(i) + ":");
            std::lock_guard lock(seen_mutex);
            slot_buffers.insert(result.data());
            worker_buffers.insert(scratch.buffer.data());
        },
        [&](std::size_t i, std::string& result) {
            EXPECT_EQ(i, next++);
            EXPECT_EQ(result.substr(0, result.find(':')), std::to_string(i));
            return true;
        },
        never_cancelled());
    EXPECT_EQ(next, count);
    EXPECT_LE(slot_buffers.size(), window);
    EXPECT_LE(worker_buffers.size(), threads);
}

TEST(RunInOrder, ACancelEndsTheWaitForAResultThatIsNotComing) {
    CancelToken token;
    std::atomic<bool> consumed{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        token.cancel();
    });
    run_in_order<int, Scratch>(
        100, 3, 4,
        [&](std::size_t i, Scratch&, int& result) {
            // The first item stays out until the cancel.
            while (i == 0 && !token.cancelled()) std::this_thread::yield();
            result = static_cast<int>(i);
        },
        [&](std::size_t, int&) {
            consumed = true;
            return true;
        },
        token);
    canceller.join();
    EXPECT_FALSE(consumed);
}

TEST(RunInOrder, PassesTheFirstFailureOn) {
    std::size_t taken = 0;
    const auto run = [&] {
        run_in_order<int, Scratch>(
            500, 4, 8,
            [&](std::size_t i, Scratch&, int& result) {
                if (i == 37) throw std::runtime_error("item 37");
                result = static_cast<int>(i);
            },
            [&](std::size_t, int&) {
                ++taken;
                return true;
            },
            never_cancelled());
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_LE(taken, 37u);
}

}  // namespace
}  // namespace brinmoor::roster
