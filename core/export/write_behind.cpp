#include "core/export/write_behind.h"

#include <utility>

#include "core/export/background_priority.h"

namespace brinmoor {

WriteBehind::WriteBehind(std::function<void()> on_failure)
    : on_failure_(std::move(on_failure)), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::wait_free(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !job_; });
    if (failure_) std::rethrow_exception(failure_);
}

void WriteBehind::hand_over(std::function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        wait_free(lock);
        job_ = std::move(job);
    }
    changed_.notify_all();
}

void WriteBehind::finish() {
    std::unique_lock lock(mutex_);
    wait_free(lock);
}

std::size_t WriteBehind::done() {
    std::lock_guard lock(mutex_);
    return done_;
}

void WriteBehind::run() {
    // The requests come first: a picture can wait for the processor, a reply
    // that has arrived should not.
    lower_this_threads_priority();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || closing_; });
        if (!job_) return;
        // The slot stays taken while the job runs, so nobody else touches it.
        lock.unlock();
        std::exception_ptr failure;
        try {
            job_();
        } catch (...) {
            failure = std::current_exception();
            if (on_failure_) on_failure_();
        }
        lock.lock();
        job_ = nullptr;
        if (failure)
            failure_ = failure;
        else
            ++done_;
        changed_.notify_all();
    }
}

}  // namespace brinmoor
