#pragma once
// The table's previews, made on a worker thread of their own for the rows in
// view: the interface says which pictures it wants, nearest first, and gets
// each preview back on its own thread. A newer wish replaces what is still to
// be made of the older one, so scrolling through a long roster never queues
// the rows scrolled past.

#include <QImage>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brinmoor::roster_window {

class PreviewMaker : public QObject {
    Q_OBJECT
public:
    // What a made preview is given to, on the interface thread; a null image
    // for a picture that has none.
    using Made = std::function<void(const std::filesystem::path& file, const QImage& image)>;

    // Starts the worker, which makes previews of at most `side` pixels.
    PreviewMaker(int side, Made made, QObject* parent = nullptr);
    // Stops the worker once the preview it is making is done, and joins it.
    ~PreviewMaker() override;
    PreviewMaker(const PreviewMaker&) = delete;
    PreviewMaker& operator=(const PreviewMaker&) = delete;

    // The pictures to make now, in this order, in place of those still waiting.
    void want(std::vector<std::filesystem::path> files);

private:
    void run();

    const int side_;
    Made made_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::filesystem::path> waiting_;
    std::filesystem::path making_;  // the one on the worker now, not wanted twice
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace brinmoor::roster_window
