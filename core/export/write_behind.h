#pragma once
// Writes an export's files on a thread of its own, one step behind the
// requests: while a picture goes to the disk, the next person's request is
// already on the wire. One job at a time, in the order they are handed over,
// on a thread of lower priority than the requests.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace brinmoor {

class WriteBehind {
public:
    // on_failure runs on the writing thread as soon as a job fails, so that the
    // caller can end at once whatever it is waiting on.
    explicit WriteBehind(std::function<void()> on_failure);
    // Lets the job in hand end, then joins the thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits until the job before has ended, then takes this one. Rethrows the
    // failure of an earlier job instead; after a failure no job runs.
    void hand_over(std::function<void()> job);
    // Waits until the job in hand has ended; rethrows an earlier job's failure.
    void finish();
    // Jobs that have ended without a failure.
    std::size_t done();

private:
    void run();
    // With the lock held: waits for the slot to be free, rethrows a failure.
    void wait_free(std::unique_lock<std::mutex>& lock);

    std::function<void()> on_failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;  // set from hand-over until the job has ended
    std::exception_ptr failure_;
    std::size_t done_ = 0;
    bool closing_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace brinmoor
