#include "export_run.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

namespace brinmoor {

ExportRun::ExportRun(std::string address, RegistryCalls calls, std::filesystem::path workdir,
                     QObject* parent)
    : QObject(parent),
      address_(std::move(address)),
      calls_(std::move(calls)),
      workdir_(std::move(workdir)) {
    // The program is ending (the session, a quit): stop at once rather than
    // hold the exit for the rest of the export.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ExportRun::cancel);
}

void ExportRun::start() {
    if (started_) return;
    started_ = true;
    // The worker reads the address, calls and folder only; nothing else
    // changes them while it runs.
    worker_ = std::thread([this] {
        ExportObserver observer;
        observer.table_written = [this](std::size_t n) { emit table_written(qint64(n)); };
        observer.person_done = [this](std::size_t done) { emit person_done(qint64(done)); };
        try {
            outcome_.result = export_registrations(address_, calls_, workdir_, observer, token_);
        } catch (const ExportError& e) {
            outcome_.failure = e.failure();
            outcome_.message = e.what();
        } catch (const std::exception& e) {
            outcome_.failure = ExportFailure{};
            outcome_.message = e.what();
        }
        // Handed to the interface thread, which joins before anyone reads the
        // outcome, so the worker's writes to it are complete and visible.
        QMetaObject::invokeMethod(
            this,
            [this] {
                join();
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

ExportRun::~ExportRun() {
    cancel();
    join();
}

void ExportRun::cancel() { token_.cancel(); }

void ExportRun::join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace brinmoor
