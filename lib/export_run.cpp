#include "lib/export_run.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

#include "net/http_exchange.h"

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
        // A store per person, nothing more: the reader takes whatever is
        // there when it looks.
        ExportObserver observer;
        observer.table_written = [this](std::size_t n) {
            persons_.store(n, std::memory_order_release);
        };
        observer.person_done = [this](std::size_t done) {
            done_.store(done, std::memory_order_release);
        };
        try {
            // One transfer loop for the export, gone before the thread is.
            const net::TransferScope transfers;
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

ExportCount ExportRun::count() const {
    ExportCount c;
    // The count first: any count above zero was stored after the persons,
    // so they are seen with it.
    c.done = qint64(done_.load(std::memory_order_acquire));
    if (const std::size_t persons = persons_.load(std::memory_order_acquire); persons != no_persons)
        c.persons = qint64(persons);
    return c;
}

void ExportRun::join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace brinmoor
