/*
 * Builds the set of callbacks through which the window opens its dialogs, each one a thin call to
 * a Qt static function or a message box. The file and folder choosers pass Qt's answer on
 * unchanged, an empty string meaning that the user cancelled.
 */
#include "rosterui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace brinmoor::roster_window {

namespace {

const QString csv_filter = QStringLiteral("CSV ファイル (*.csv)");

void show_message_box(QWidget* parent, const Box& box) {
    QMessageBox message(box.icon, box.title, box.text, QMessageBox::Ok, parent);
    if (!box.detail.isEmpty()) message.setDetailedText(box.detail);
    message.exec();
}

}  // namespace

Dialogs standard_dialogs() {
    // Filled by position, so the order has to follow the members of Dialogs. The open and save
    // choosers share one signature, and swapping them would still compile.
    return {
        show_message_box,
        [](QWidget* parent, const QString& folder) {
            return QFileDialog::getOpenFileName(parent, QStringLiteral("名簿を開く"), folder,
                                                csv_filter + QStringLiteral(";;すべてのファイル (*)"));
        },
        [](QWidget* parent, const QString& proposed) {
            return QFileDialog::getSaveFileName(parent, QStringLiteral("変換して保存"), proposed,
                                                csv_filter);
        },
        [](QWidget* parent, const QString& title, const QString& folder) {
            return QFileDialog::getExistingDirectory(parent, title, folder);
        },
        [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); },
    };
}

}  // namespace brinmoor::roster_window
