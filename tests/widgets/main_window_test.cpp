// The main window as built at start: title, fixed content size, no maximize
// control, and the icon carried in the program.

#include "lib/main_window.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <memory>

namespace {
enum ResizeAttempt { Larger, Smaller, WiderOnly };
}  // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every check starts
// from a freshly built window and a resize tried in one row cannot reach the next.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void has_title_and_fixed_content_size();
    void resize_attempts_keep_the_size_data();
    void resize_attempts_keep_the_size();
    void offers_no_maximize_control();
    void icon_is_a_183x169_rgba_png_with_srgb();

private:
    std::unique_ptr<QMainWindow> window;
};

void MainWindowTest::init() {
    window = brinmoor::build_main_window();
    window->show();
    // The native window has to exist before the tests ask windowHandle() for its limits. A failure
    // here also keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// Resetting here means the old window is gone before init builds the next one. The assignment
// there alone would build the new window first and only then delete the old.
void MainWindowTest::cleanup() { window.reset(); }

void MainWindowTest::has_title_and_fixed_content_size() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Brinmoor IP指定登録情報ダウンロードツール"));
    QWidget* content = window->centralWidget();
    QVERIFY(content != nullptr);
    QCOMPARE(content->objectName(), QStringLiteral("panel_area"));
    QCOMPARE(content->size(), QSize(400, 200));
    QCOMPARE(content->y(), window->menuBar()->height());
    // The menu bar's height comes on top of the content: with a bar 22 high the window is 400 ×
    // 222.
    QCOMPARE(window->size(), QSize(400, window->menuBar()->height() + 200));
    // Equal limits are what fix the size, since QWidget::resize() clamps to them.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // What the window manager is told, so that dragging a border changes nothing.
    QCOMPARE(window->windowHandle()->minimumSize(), window->size());
    QCOMPARE(window->windowHandle()->maximumSize(), window->size());
}

void MainWindowTest::resize_attempts_keep_the_size_data() {
    QTest::addColumn<int>("attempt");
    QTest::newRow("larger") << int(Larger);
    QTest::newRow("smaller") << int(Smaller);
    QTest::newRow("wider only") << int(WiderOnly);
}

void MainWindowTest::resize_attempts_keep_the_size() {
    QFETCH(int, attempt);
    const QSize before = window->size();

    switch (attempt) {
        case Larger:
            window->resize(800, 600);
            break;
        case Smaller:
            window->resize(100, 50);
            break;
        case WiderOnly:
            // The height stays as it was, so this row tries the width alone: 400 becomes a request
            // for 500.
            window->resize(before.width() + 100, before.height());
            break;
    }
    // Delivers pending resize and layout events, so a late size change shows up in the
    // comparisons.
    QCoreApplication::processEvents();

    QCOMPARE(window->size(), before);
    QCOMPARE(window->centralWidget()->size(), QSize(400, 200));
}

void MainWindowTest::offers_no_maximize_control() {
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
}

namespace {
// Reads four bytes, highest first: 00 00 00 B7 gives 183. The cast to quint8 matters where char is
// signed, as B7 would otherwise be negative and fill the upper bits with ones. The caller must
// make sure that at + 4 does not pass the end.
quint32 big_endian(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i) value = (value << 8) | quint8(bytes[at + i]);
    return value;
}
}  // namespace

void MainWindowTest::icon_is_a_183x169_rgba_png_with_srgb() {
    QFile file(QStringLiteral(":/icons/brinmoor.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();

    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(big_endian(png, 16), 183u);
    QCOMPARE(big_endian(png, 20), 169u);
    QCOMPARE(int(quint8(png[24])), 8);  // bit depth
    QCOMPARE(int(quint8(png[25])), 6);  // colour type RGBA

    // The sRGB chunk must come before the image data to count.
    bool srgb_before_data = false;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the step of
    // 12 plus the length. IHDR at 8 with 13 data bytes leads to 33. The condition keeps length and
    // type within the file.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const QByteArray kind = png.mid(at + 4, 4);
        if (kind == "IDAT") break;
        if (kind == "sRGB") srgb_before_data = true;
        at += 12 + qsizetype(big_endian(png, at));
    }
    QVERIFY(srgb_before_data);

    const QImage decoded = QImage::fromData(png, "PNG");
    QCOMPARE(decoded.size(), QSize(183, 169));
    QVERIFY(decoded.hasAlphaChannel());

    const QIcon icon = window->windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(183, 169)));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
