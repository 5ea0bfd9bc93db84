/*
 * Makes previews one at a time on a worker thread that sleeps on a condition variable until files
 * are wanted or the object is being destroyed. The mutex guards the waiting list, the file in hand
 * and the stop flag; it is released while a picture is made, so want() does not wait for one.
 */
#include "rosterui/preview_maker.h"

#include <algorithm>
#include <utility>

#include "rosterui/row_preview.h"

namespace brinmoor::roster_window {

// The thread starts inside the initializer list, so worker_ has to stay the last member: run()
// uses the others at once.
PreviewMaker::PreviewMaker(int side, Made made, QObject* parent)
    : QObject(parent), side_(side), made_(std::move(made)), worker_([this] { run(); }) {}

PreviewMaker::~PreviewMaker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void PreviewMaker::want(std::vector<std::filesystem::path> files) {
    {
        std::lock_guard lock(mutex_);
        waiting_.clear();
        for (std::filesystem::path& file : files)
            if (file != making_ && std::find(waiting_.begin(), waiting_.end(), file) == waiting_.end())
                waiting_.push_back(std::move(file));
    }
    changed_.notify_all();
}

void PreviewMaker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        making_ = std::move(waiting_.front());
        waiting_.pop_front();
        const std::filesystem::path file = making_;
        lock.unlock();
        QImage image = row_preview(file, side_);
        // Queued on this object: dropped with it if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this, file, image = std::move(image)] { made_(file, image); }, Qt::QueuedConnection);
        lock.lock();
        // Until here want() skips this file, as its preview is already on the way.
        making_.clear();
    }
}

}  // namespace brinmoor::roster_window
