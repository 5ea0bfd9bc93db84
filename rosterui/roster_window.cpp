/*
 * Sets up the main window around one central panel and passes it the rosters to open, whether from
 * the command line or from a dropped file. The panel does the work; the window asks it whether it
 * is busy before accepting a file and stops it on closing.
 */
#include "rosterui/roster_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <stdexcept>
#include <string>
#include <utility>

#include "rosterui/path_text.h"

namespace brinmoor::roster_window {

namespace {

const char* const icon_resource = ":/icons/brinmoor.png";
constexpr QSize initial_size(1000, 680);

// Throws when the resource cannot be loaded, which ends the window's construction.
QIcon load_icon() {
    QPixmap picture;
    if (!picture.load(QString::fromLatin1(icon_resource), "PNG"))
        throw std::runtime_error(std::string("roster window: cannot load the icon ") + icon_resource);
    return QIcon(picture);
}

// The one local file a drag carries; none for several files or anything else.
std::optional<std::filesystem::path> dragged_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return to_path(urls.front().toLocalFile());
}

}  // namespace

std::optional<std::filesystem::path> roster_argument(const QStringList& arguments) {
    // The first argument is the program itself, so the roster is the one at index 1; further ones
    // are ignored.
    if (arguments.size() < 2 || arguments.at(1).isEmpty()) return std::nullopt;
    return to_path(arguments.at(1));
}

RosterWindow::RosterWindow(const std::optional<std::filesystem::path>& roster, Dialogs dialogs)
    : panel_(new Add(this, std::move(dialogs))) {
    setObjectName(QStringLiteral("roster_window"));
    setWindowTitle(QStringLiteral("Brinmoor 名簿変換"));
    setWindowIcon(load_icon());
    setCentralWidget(panel_);
    setAcceptDrops(true);
    resize(initial_size);
    // Opened last, when the panel is in place and the window has its size.
    if (roster) panel_->open_roster(*roster);
}

void RosterWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!panel_->busy() && dragged_file(event->mimeData())) event->acceptProposedAction();
}

void RosterWindow::dropEvent(QDropEvent* event) {
    const auto file = dragged_file(event->mimeData());
    // Checked again, since work may have begun between the drag's entry and the drop.
    if (!file || panel_->busy()) return;
    event->acceptProposedAction();
    panel_->open_roster(*file);
}

void RosterWindow::closeEvent(QCloseEvent* event) {
    panel_->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace brinmoor::roster_window
