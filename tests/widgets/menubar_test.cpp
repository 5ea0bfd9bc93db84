// The menu bar: its menus and entries, the help entries opening the download
// page, and the two ways of ending the event loop.

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <memory>

#include "lib/main_window.h"

// Stands in for the browser: the desktop hands https addresses to it.
class UrlReceiver : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The desktop services find this slot by the name "open", so renaming it also means changing
    // the string given to setUrlHandler.
    void open(const QUrl& url) { opened.append(url); }
};

class MenubarTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void has_both_menus_with_their_entries_in_order();
    void help_entries_open_the_download_page_data();
    void help_entries_open_the_download_page();
    void ending_the_program_data();
    void ending_the_program();

private:
    // Searches the window's whole object tree by object name, not by visible text, and gives null
    // if nothing matches.
    QAction* entry(const char* name) {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QMainWindow> window;
};

void MenubarTest::init() {
    window = brinmoor::build_main_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void MenubarTest::cleanup() { window.reset(); }

void MenubarTest::has_both_menus_with_their_entries_in_order() {
    QMenuBar* bar = window->menuBar();
    QCOMPARE(bar->objectName(), QStringLiteral("menu_bar"));

    const QList<QAction*> menus = bar->actions();
    // A mismatch returns at once, so the loop below never indexes past the two expected menus.
    QCOMPARE(menus.size(), 2);
    const QList<QPair<QString, QStringList>> expected = {
        {QStringLiteral("設定"), {QStringLiteral("終了")}},
        {QStringLiteral("ヘルプ"),
         {QStringLiteral("お問い合わせ"), QStringLiteral("ユーザーページ"),
          QStringLiteral("カタログダウンロード")}},
    };
    for (qsizetype i = 0; i < menus.size(); ++i) {
        QMenu* menu = menus[i]->menu();
        QVERIFY(menu != nullptr);
        QCOMPARE(menus[i]->text(), expected[i].first);
        QVERIFY(!menu->isTearOffEnabled());
        QStringList entries;
        for (const QAction* action : menu->actions()) entries << action->text();
        // Compares texts and order together. A separator would count too, as an action with an
        // empty text.
        QCOMPARE(entries, expected[i].second);
    }
}

void MenubarTest::help_entries_open_the_download_page_data() {
    QTest::addColumn<QString>("name");
    // The row is labelled with the visible text, while the value is the object name that entry()
    // looks up.
    QTest::newRow("お問い合わせ") << "contact_entry";
    QTest::newRow("ユーザーページ") << "user_page_entry";
    QTest::newRow("カタログダウンロード") << "catalog_entry";
}

void MenubarTest::help_entries_open_the_download_page() {
    QFETCH(QString, name);
    UrlReceiver browser;
    // While this is set, openUrl() calls the receiver for https addresses, and no real browser
    // starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

    QAction* action = entry(qPrintable(name));
    QVERIFY(action != nullptr);
    // No event loop runs between this call and the comparison, so the address has to reach the
    // receiver before trigger() returns.
    action->trigger();
    // Comes before the comparisons, which return at once on failure, so their outcome does not
    // leave https bound to the local receiver.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // BRINMOOR_HELP_HOST must be a string literal, as the compiler joins it with its neighbours.
    const QUrl page(QStringLiteral("https://" BRINMOOR_HELP_HOST "/brinmoor-download-site/"));
    QVERIFY(page.isValid());
    // Comparing whole lists also demands exactly one opening: none or two would fail.
    QCOMPARE(browser.opened, QList<QUrl>{page});
    QVERIFY(window->isVisible());
}

void MenubarTest::ending_the_program_data() {
    QTest::addColumn<bool>("by_quit_entry");
    QTest::newRow("終了 with text in the field") << true;
    QTest::newRow("the window's close button") << false;
}

void MenubarTest::ending_the_program() {
    QFETCH(bool, by_quit_entry);
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("address_field"));
    QVERIFY(field != nullptr);
    QTest::keyClicks(field, "192.168.1.100:8080");

    // The ending has to happen inside the loop, because a quit requested before exec() has no
    // effect on it. The zero timer fires once exec() is processing events.
    QTimer::singleShot(0, window.get(), [this, by_quit_entry]() {
        if (by_quit_entry) {
            entry("quit_entry")->trigger();
        } else {
            // The same path as the title bar's button: a close request to the native window.
            window->windowHandle()->close();
        }
    });
    // Only a safety net, so that a loop that fails to end fails the test.
    QTimer safety_net;
    safety_net.setSingleShot(true);
    // The exit code 1 tells a timeout from a regular end, which gives 0. It also ends nested
    // loops, so a box left waiting for an answer cannot block the test beyond the 20 seconds.
    connect(&safety_net, &QTimer::timeout, qApp, []() { QCoreApplication::exit(1); });
    safety_net.start(20000);

    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(MenubarTest)
#include "menubar_test.moc"
