/*
 * Runs a piece of work on a std::thread and passes its progress and its end to the task's own
 * thread through queued calls. The worker writes its counts into atomics and its end into plain
 * members, which the interface thread reads after join(). Cancelling only sets the token, so the
 * work ends when it looks at the token or at the result of report().
 */
#include "rosterui/background_task.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

namespace brinmoor::roster_window {

bool BackgroundTask::Context::report(std::size_t done, std::size_t total) {
    task_.total_.store(total, std::memory_order_relaxed);
    // Released after the total is stored, so a reader that acquires this count also sees a total
    // at least as new.
    task_.done_.store(done, std::memory_order_release);
    if (!task_.progress_queued_.exchange(true, std::memory_order_acq_rel)) {
        QMetaObject::invokeMethod(
            &task_,
            [task = &task_] {
                // Cleared before the counts are read: a report made from here on queues a call of
                // its own. Clearing after the read could leave the last counts unshown.
                task->progress_queued_.store(false, std::memory_order_release);
                const auto done_now = task->done_.load(std::memory_order_acquire);
                const auto total_now = task->total_.load(std::memory_order_relaxed);
                emit task->progress(qint64(done_now), qint64(total_now));
            },
            Qt::QueuedConnection);
    }
    return !task_.token_.cancelled();
}

BackgroundTask::BackgroundTask(Work work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {
    // The program is ending: stop at once rather than hold the exit.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &BackgroundTask::cancel);
}

BackgroundTask::~BackgroundTask() {
    // Without the cancel, the join would wait for the whole work.
    cancel();
    join();
}

void BackgroundTask::start() {
    if (started_) return;
    started_ = true;
    worker_ = std::thread([this] {
        Context context(*this);
        try {
            work_(context);
        } catch (const Cancelled&) {
            end_ = End::Cancelled;
        } catch (const std::exception& e) {
            end_ = End::Failed;
            failure_ = e.what();
        }
        // The interface thread joins before it reads the end, so the
        // worker's writes to it are complete and visible.
        QMetaObject::invokeMethod(
            this,
            [this] {
                join();
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundTask::cancel() { token_.cancel(); }

void BackgroundTask::join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace brinmoor::roster_window
