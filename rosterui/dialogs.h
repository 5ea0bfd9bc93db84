#pragma once
// The converter's modal dialogs, passed in so that tests can answer them: the
// file dialogs and the boxes.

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
};

// The program's own: QMessageBox and QFileDialog, CSV files offered first.
[[nodiscard]] Dialogs standard_dialogs();

}  // namespace brinmoor::roster_window
