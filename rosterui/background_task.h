#pragma once
// One piece of the converter's work (checking a roster, converting it) on a
// worker thread of its own. The work touches no widget: its progress reaches
// the interface thread as queued calls on this object, which lives there, and
// its end as finished(), once it is joined.

#include <QObject>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "core/export/cancellation.h"

namespace brinmoor::roster_window {

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    // What the work is given, on its own thread.
    class Context {
    public:
        explicit Context(BackgroundTask& task) : task_(task) {}
        [[nodiscard]] const CancelToken& cancel_token() const { return task_.token_; }
        // Publishes how far the work got; the interface sees the latest at its
        // own pace, however often this is called. Returns false once cancelled.
        bool report(std::size_t done, std::size_t total);

    private:
        BackgroundTask& task_;
    };

    using Work = std::function<void(Context&)>;

    // How the work ended: it returned, it threw Cancelled, or it threw
    // another exception, whose message failure() holds.
    enum class End { Done, Cancelled, Failed };

    // Prepares `work`; start() runs it, once the signals are connected.
    explicit BackgroundTask(Work work, QObject* parent = nullptr);
    // Cancels a worker still running and waits for it: no thread outlives its task.
    ~BackgroundTask() override;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts the worker; once only.
    void start();
    // Asks the work to stop; safe to call more than once, and after the end.
    void cancel();

    // After finished(): how the work ended.
    [[nodiscard]] End end() const { return end_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

signals:
    // The latest progress the work published.
    void progress(qint64 done, qint64 total);
    // The work is over and its thread joined.
    void finished();

private:
    void join();

    Work work_;
    CancelToken token_;
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
    // A progress call is on its way to the interface thread: no second one
    // is queued behind it, so a fast worker cannot flood the event queue.
    std::atomic<bool> progress_queued_{false};
    End end_ = End::Done;
    std::string failure_;
    bool started_ = false;
    std::thread worker_;
};

// A piece of work typed by what it is given and what it gives back: `run`
// turns the request into the result on the worker's thread, and result()
// holds it once the task's finished() says Done, until it is taken.
template <class Request, class Result>
class Job {
public:
    using Run = Result (*)(const Request& request, BackgroundTask::Context& context);

    Job(Request request, Run run)
        : task_([this, request = std::move(request), run](BackgroundTask::Context& context) {
              result_ = run(request, context);
          }) {}

    [[nodiscard]] BackgroundTask& task() { return task_; }
    [[nodiscard]] const Result& result() const { return result_; }
    [[nodiscard]] Result take_result() { return std::move(result_); }

private:
    Result result_{};
    // Last: destroyed first, so the worker is joined before the result goes.
    BackgroundTask task_;
};

}  // namespace brinmoor::roster_window
