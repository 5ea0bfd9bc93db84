#pragma once
// One export on a worker thread of its own. The worker touches no widget: it
// publishes its progress in counters that the interface thread reads when it
// redraws, at the screen's pace rather than once per person, and its end
// reaches the interface thread as a queued signal of this object, which lives
// there.

#include <QObject>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/export/cancellation.h"
#include "core/export/registration_export.h"

namespace brinmoor {

// How far a running export got: the list's person count once out.csv is
// written, and the persons done.
struct ExportCount {
    std::optional<qint64> persons;
    qint64 done = 0;
    friend bool operator==(const ExportCount&, const ExportCount&) = default;
};

// How an export ended: a result (completed, other status, cancelled), or a
// failure with its technical message.
struct ExportOutcome {
    std::optional<ExportResult> result;
    std::optional<ExportFailure> failure;
    std::string message;
};

class ExportRun : public QObject {
    Q_OBJECT
public:
    // Prepares the export of address into workdir with calls; start() runs it,
    // once the signals below are connected.
    ExportRun(std::string address, RegistryCalls calls, std::filesystem::path workdir,
              QObject* parent);
    // Cancels a worker still running and waits for it: no thread outlives its run.
    ~ExportRun() override;
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // Starts the worker; once only.
    void start();

    // Asks the worker to stop; safe to call more than once, and after the end.
    void cancel();
    [[nodiscard]] bool cancel_requested() const { return token_.cancelled(); }

    // The progress so far, from any thread; after finished() the last.
    [[nodiscard]] ExportCount count() const;

    // After finished(): the worker has stopped, and this is how it ended.
    const ExportOutcome& outcome() const { return outcome_; }

signals:
    // The worker is done; it has been joined when this arrives.
    void finished();

private:
    void join();

    std::string address_;
    RegistryCalls calls_;
    std::filesystem::path workdir_;
    CancelToken token_;
    // What the worker publishes; no_persons until out.csv is written.
    static constexpr std::size_t no_persons = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> persons_{no_persons};
    std::atomic<std::size_t> done_{0};
    ExportOutcome outcome_;
    bool started_ = false;
    std::thread worker_;
};

}  // namespace brinmoor
