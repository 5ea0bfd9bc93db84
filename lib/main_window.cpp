/*
 * Assembles the window from the outside in: the main window, its menu bar, a gray area of fixed
 * size and the address panel inside that. The overload without arguments only supplies the HTTP
 * calls and the real message box; the other does the building. Every widget gets a Qt parent, so
 * the returned pointer owns the whole tree, and an exception on the way frees what was built so
 * far.
 */
#include "lib/main_window.h"

#include <QColor>
#include <QIcon>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <utility>

#include "lib/menubar.h"
#include "net/registry_client.h"

namespace brinmoor {

namespace {
constexpr int content_width = 400;
constexpr int content_height = 200;
const char* const icon_resource = ":/icons/brinmoor.png";

QIcon load_icon() {
    // A QPixmap needs the application object to exist already. Loading it here makes a missing
    // picture an error, where a QIcon made from a path would stay silent.
    QPixmap picture;
    if (!picture.load(QString::fromLatin1(icon_resource), "PNG")) {
        throw std::runtime_error(std::string("main window: cannot load the icon ") + icon_resource);
    }
    return QIcon(picture);
}
}  // namespace

std::unique_ptr<QMainWindow> build_main_window() {
    return build_main_window(http_registry_calls(), show_message_box);
}

std::unique_ptr<QMainWindow> build_main_window(RegistryCalls calls, ShowMessage show_message) {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("main_window"));
    window->setWindowTitle(QStringLiteral("Brinmoor IP指定登録情報ダウンロードツール"));
    window->setWindowIcon(load_icon());

    new Menubaer(window.get());

    auto* panel_area = new QWidget;
    panel_area->setObjectName(QStringLiteral("panel_area"));
    QPalette palette = panel_area->palette();
    palette.setColor(QPalette::Window, QColor(0xE5, 0xE5, 0xE5));
    panel_area->setPalette(palette);
    // Without this the palette's gray would not be painted, as a plain child widget does not fill
    // its own background.
    panel_area->setAutoFillBackground(true);
    panel_area->setFixedSize(content_width, content_height);
    window->setCentralWidget(panel_area);

    // A fixed central widget alone leaves the window resizable: fix the whole
    // window at the menu bar's height plus the content, and drop the maximize control.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Changing a window flag hides a window that is already shown, so this belongs before the
    // first show().
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    auto* panel_layout = new QVBoxLayout(panel_area);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->addWidget(new Add(panel_area, std::move(calls), std::move(show_message)));

    return window;
}

}  // namespace brinmoor
