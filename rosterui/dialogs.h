#pragma once
// The converter's modal dialogs, passed in so that tests can answer them: the
// file and folder dialogs, the boxes, and the browser a page opens in.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace brinmoor::roster_window {

// A box: an icon, a title, a text, and a detailed text when not empty.
struct Box {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QString detail;
};

struct Dialogs {
    // Shows a modal box over parent and returns once it is closed.
    std::function<void(QWidget* parent, const Box& box)> show_box;
    // The roster to open, starting in `folder` (may be empty); empty: none.
    std::function<QString(QWidget* parent, const QString& folder)> choose_roster;
    // Where to save the conversion, `proposed` first; empty: cancelled.
    std::function<QString(QWidget* parent, const QString& proposed)> choose_output;
    // A folder, the dialog titled `title` and starting in `folder` (may be
    // empty); empty: cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder)> choose_folder;
    // Opens a page the program wrote in the user's browser.
    std::function<void(const QString& file)> open_page;
};

// The program's own: QMessageBox and QFileDialog, CSV files offered first,
// and the desktop's browser.
[[nodiscard]] Dialogs standard_dialogs();

}  // namespace brinmoor::roster_window
