// One export as a user runs it, timed from inside, as a child run of
// wire_bench. The same source is built against this tree and against an
// earlier commit's (bench/before), so it uses only what both offer.
//
//   export_run_child window ADDRESS DIR   the real main window on the offscreen
//                                         platform: the address typed, the button
//                                         clicked, timed from the press to the box
//   export_run_child core ADDRESS DIR     the core's export alone, no window
//
// Prints the seconds taken on its standard output.

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core/export/registration_export.h"
#include "lib/main_window.h"
#include "net/registry_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Driven as the widget tests drive it. The box hook takes the box of either
// build's signature and closes it at once.
double window_export(const std::string& address, const fs::path& dir) {
    fs::current_path(dir);
    std::optional<Clock::time_point> boxed;
    QEventLoop loop;
    auto window = brinmoor::build_main_window(brinmoor::http_registry_calls(),
                                              [&](QWidget*, const auto&...) {
                                                  boxed = Clock::now();
                                                  loop.quit();
                                              });
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        throw std::runtime_error("the window was never shown");
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("address_field"));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("export_button"));
    if (field == nullptr || button == nullptr) throw std::runtime_error("no address panel");
    QTest::keyClicks(field, QString::fromStdString(address));
    if (!button->isEnabled()) throw std::runtime_error("the button stays disabled");
    button->setFocus(Qt::MouseFocusReason);

    const auto pressed = Clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    // An export on the interface thread has shown its box by now.
    if (!boxed) loop.exec();
    return seconds_since(pressed, *boxed);
}

double core_export(const std::string& address, const fs::path& dir) {
    const auto start = Clock::now();
    const brinmoor::ExportResult result =
        brinmoor::export_registrations(address, brinmoor::http_registry_calls(), dir);
    if (result.outcome != brinmoor::ExportResult::Outcome::Completed)
        throw std::runtime_error("the export did not complete");
    return seconds_since(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "core") != 0)) {
        std::fprintf(stderr, "usage: export_run_child window|core ADDRESS DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    try {
        const double seconds = std::strcmp(argv[1], "window") == 0
                                   ? window_export(argv[2], argv[3])
                                   : core_export(argv[2], argv[3]);
        std::printf("%.6f\n", seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_run_child: %s\n", e.what());
        return 1;
    }
}
