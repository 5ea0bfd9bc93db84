#pragma once
// One export on a worker thread of its own. The worker touches no widget: its
// progress and its end reach the interface thread as queued signals of this
// object, which lives there.

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "cancellation.h"
#include "registration_export.h"

namespace brinmoor {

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

    // After finished(): the worker has stopped, and this is how it ended.
    const ExportOutcome& outcome() const { return outcome_; }

signals:
    // The list is in and out.csv written: persons follow.
    void table_written(qint64 persons);
    // Persons done so far.
    void person_done(qint64 done);
    // The worker is done; it has been joined when this arrives.
    void finished();

private:
    void join();

    std::string address_;
    RegistryCalls calls_;
    std::filesystem::path workdir_;
    CancelToken token_;
    ExportOutcome outcome_;
    bool started_ = false;
    std::thread worker_;
};

}  // namespace brinmoor
