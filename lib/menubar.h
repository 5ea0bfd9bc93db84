#pragma once
// The main window's menu bar: "設定" with the quit entry, "ヘルプ" with three
// entries that all open the maker's download page in the browser.

#include <QMenuBar>

class QMainWindow;

namespace brinmoor {

class Menubaer : public QMenuBar {
    Q_OBJECT
public:
    // Builds both menus and installs itself as window's menu bar; the window owns it.
    explicit Menubaer(QMainWindow* window);

    // Hands the download page's address to the desktop, which opens it in the
    // default browser, and returns at once. Silent when no browser can be started.
    void help_click();
};

}  // namespace brinmoor
