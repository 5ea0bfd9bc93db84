// The window during an export, against the terminal simulator (a process of
// its own) on loopback, in the real main window on the offscreen platform:
//   - the longest gap between two ticks of a 50 ms timer on the interface
//     thread while 2,000 persons are exported by the export button, beside the
//     same export run on the interface thread itself, as the window once did;
//   - the time from a cancel to the worker's end while a reply has stalled.
// Prints its figures; it neither passes nor fails.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/simulator_process.h"
#include "core/export/registration_export.h"
#include "lib/export_run.h"
#include "lib/ip.h"
#include "lib/main_window.h"
#include "net/registry_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int tick_ms = 50;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Counts the longest gap between ticks of a 50 ms timer while it lives.
class TickWatch {
public:
    TickWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, ms_since(last_));
            last_ = Clock::now();
        });
        last_ = Clock::now();
        timer_.start(tick_ms);
    }
    double longest() const { return std::max(longest_, ms_since(last_)); }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

void empty_folder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "faces");
}

// The export button of the real window; the boxes are answered at once.
double gap_with_the_button(const std::string& address, const fs::path& dir) {
    empty_folder(dir);
    fs::current_path(dir);
    auto window = brinmoor::build_main_window(brinmoor::http_registry_calls(),
                                              [](QWidget*, const brinmoor::BoxMessage&) {});
    window->show();
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("address_field"));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("export_button"));
    auto* panel = window->findChild<brinmoor::Add*>(QStringLiteral("address_panel"));
    field->setText(QString::fromStdString(address));
    QEventLoop loop;
    QObject::connect(panel, &brinmoor::Add::export_ended, &loop, &QEventLoop::quit);
    TickWatch watch;
    QTimer::singleShot(0, button, &QPushButton::click);
    loop.exec();
    return watch.longest();
}

// The export inside a handler on the interface thread, as before it moved.
double gap_on_the_interface_thread(const std::string& address, const fs::path& dir) {
    empty_folder(dir);
    QEventLoop loop;
    TickWatch watch;
    QTimer::singleShot(0, [&] {
        brinmoor::export_registrations(address, brinmoor::http_registry_calls(), dir);
        loop.quit();
    });
    loop.exec();
    return watch.longest();
}

// From the cancel to the worker's end, while a detail reply has stalled. A
// simulator of its own each time: a stalled reply holds one of its threads.
double cancel_latency(const fs::path& dir) {
    const brinmoor::bench::SimulatorProcess stalled(
        BRINMOOR_SIMULATOR_PATH,
        {"--persons", "5", "--plan", brinmoor::detail_path, "--reply-delay-ms", "600000"});
    empty_folder(dir);
    brinmoor::ExportRun run(stalled.address(), brinmoor::http_registry_calls(), dir, nullptr);
    QEventLoop loop;
    Clock::time_point cancelled;
    double latency = 0;
    // Well into the first detail request, which never gets its reply: 200 ms
    // after the list is in, which this thread sees within 10 ms.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &run, [&] {
        if (!run.count().persons) return;
        look.stop();
        QTimer::singleShot(200, [&] {
            cancelled = Clock::now();
            run.cancel();
        });
    });
    look.start(10);
    // The run as context: its end arrives on this thread, queued.
    QObject::connect(&run, &brinmoor::ExportRun::finished, &run, [&] {
        latency = ms_since(cancelled);
        loop.quit();
    });
    run.start();
    loop.exec();
    if (!run.cancel_requested()) throw std::runtime_error("the export ended before the cancel");
    return latency;
}

struct Stats {
    std::vector<double> values;
    double best() const { return *std::min_element(values.begin(), values.end()); }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
    double median() const {
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

int run() {
    const fs::path scratch =
        fs::temp_directory_path() / ("window_bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(scratch);
    const fs::path home = fs::current_path();
    {
        const brinmoor::bench::SimulatorProcess terminal(
            BRINMOOR_SIMULATOR_PATH, {"--persons", "2000", "--face-bytes", "20000"});

        Stats button, inline_export;
        for (int round = 0; round < 3; ++round) {
            // Taking turns, so that a busy moment of the machine hits both.
            if (round % 2 == 0) {
                button.values.push_back(gap_with_the_button(terminal.address(), scratch / "a"));
                inline_export.values.push_back(
                    gap_on_the_interface_thread(terminal.address(), scratch / "b"));
            } else {
                inline_export.values.push_back(
                    gap_on_the_interface_thread(terminal.address(), scratch / "b"));
                button.values.push_back(gap_with_the_button(terminal.address(), scratch / "a"));
            }
            fs::current_path(home);
        }
        Stats cancel;
        for (int round = 0; round < 10; ++round)
            cancel.values.push_back(cancel_latency(scratch / "c"));

        std::printf("== longest gap between ticks of a %d ms timer, 2000 persons, 20 KB faces\n",
                    tick_ms);
        std::printf("%-40s %9s %9s %9s\n", "", "best ms", "median ms", "worst ms");
        std::printf("%-40s %9.1f %9.1f %9.1f\n", "export button (worker thread)", button.best(),
                    button.median(), button.worst());
        std::printf("%-40s %9.1f %9.1f %9.1f\n", "export on the interface thread", inline_export.best(),
                    inline_export.median(), inline_export.worst());
        std::printf("export button: longest gap %.1f ms at worst (target: under 100 ms); "
                    "worker / interface thread: median %.4f\n",
                    button.worst(), button.median() / inline_export.median());
        std::printf("\n== from a cancel to the worker's end, a detail reply stalled (10 rounds)\n");
        std::printf("best %.1f ms, median %.1f ms, worst %.1f ms (target: under 200 ms)\n",
                    cancel.best(), cancel.median(), cancel.worst());
    }
    fs::current_path(home);
    fs::remove_all(scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        return 1;
    }
}
