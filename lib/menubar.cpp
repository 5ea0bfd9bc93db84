/*
 * Fills the menu bar once, in the constructor, and routes its entries: quit goes to the
 * application, while the help entries share one slot that opens a single address fixed at build
 * time. Menus and actions belong to their Qt parents, so nothing here is deleted by hand.
 */
#include "lib/menubar.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QUrl>
#include <utility>

namespace brinmoor {

namespace {
// The host is fixed when the program is built.
const char* const download_page = "https://" BRINMOOR_HELP_HOST "/brinmoor-download-site/";

// The menu owns the returned action; callers only borrow it. The name is read as Latin-1, so it
// cannot carry Japanese text as the visible label does.
QAction* add_entry(QMenu* menu, const QString& text, const char* name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}
}  // namespace

Menubaer::Menubaer(QMainWindow* window) : QMenuBar(window) {
    setObjectName(QStringLiteral("menu_bar"));

    QMenu* settings = addMenu(QStringLiteral("設定"));
    settings->setObjectName(QStringLiteral("settings_menu"));
    QMenu* help = addMenu(QStringLiteral("ヘルプ"));
    help->setObjectName(QStringLiteral("help_menu"));

    const auto quit_command = []() { QCoreApplication::quit(); };
    connect(add_entry(settings, QStringLiteral("終了"), "quit_entry"), &QAction::triggered, this,
            quit_command);

    for (const auto& [text, name] :
         {std::pair{QStringLiteral("お問い合わせ"), "contact_entry"},
          std::pair{QStringLiteral("ユーザーページ"), "user_page_entry"},
          std::pair{QStringLiteral("カタログダウンロード"), "catalog_entry"}}) {
        // The slot takes no argument, so it cannot tell which entry was chosen.
        connect(add_entry(help, text, name), &QAction::triggered, this, &Menubaer::help_click);
    }

    window->setMenuBar(this);
}

void Menubaer::help_click() {
    // A false result means no browser could be started; the program carries on.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(download_page)));
}

}  // namespace brinmoor
