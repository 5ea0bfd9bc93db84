// Every text of the window shows whole at the users' scaling: under wine the
// Windows tests run at 150 % (144 DPI), natively at 100 %. The content stays
// 400 × 200 in the window's own units, and each label and button has room for
// its text in the font it is drawn with: the main window, the progress window
// and the three boxes.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "core/export/failure_message.h"
#include "lib/export_progress.h"
#include "lib/ip.h"
#include "lib/japanese_texts.h"
#include "lib/main_window.h"

#include "tests/wine_check.h"

namespace {

// What a label or a button needs to show its text whole, against the room it has.
QString cut_text(QWidget* top) {
    // Collects one line for each text that does not fit and stays empty when all fit, so comparing
    // it with an empty string prints the culprits. The window must already be shown: children that
    // are not visible are skipped, and an unshown window would pass unmeasured.
    QString cut;
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        // The room is the label without its frame and margins.
        const QRect room = label->contentsRect();
        const QSize needed =
            label->wordWrap()
                ? QSize(room.width(), label->heightForWidth(room.width()))
                : label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        if (needed.width() > room.width() || needed.height() > room.height())
            cut += QStringLiteral("label \"%1\": needs %2 × %3, has %4 × %5\n")
                       .arg(label->text())
                       .arg(needed.width()).arg(needed.height())
                       .arg(room.width()).arg(room.height());
    }
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        const QSize needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        // The text is held against the whole button, border included, so this finds text larger
        // than the button and not merely tight padding.
        if (needed.width() > button->width() || needed.height() > button->height())
            cut += QStringLiteral("button \"%1\": needs %2 × %3, has %4 × %5\n")
                       .arg(button->text())
                       .arg(needed.width()).arg(needed.height())
                       .arg(button->width()).arg(button->height());
    }
    return cut;
}

// 144 DPI against the usual 96 gives 1.5. The choice is made at run time, so the same Windows
// program expects 1.0 when it runs on Windows itself.
qreal expected_ratio() { return brinmoor::test_support::under_wine() ? 1.5 : 1.0; }

}  // namespace

// Each test builds its own window, checks first that the expected scaling is in force and then
// hands the shown window to cut_text. Without the first check, texts could pass at a scaling
// nobody meant to test.
class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void main_window_keeps_its_size_and_whole_texts();
    void progress_window_shows_its_texts_whole();
    void boxes_show_their_texts_whole_data();
    void boxes_show_their_texts_whole();

private:
    // installTranslator() does not take ownership, so the translator is a member and outlives
    // every test that shows texts.
    brinmoor::JapaneseTexts japanese;
};

// Runs once before the first test, so every window is built with the translation already in place.
void ScalingTest::initTestCase() { QApplication::installTranslator(&japanese); }

void ScalingTest::main_window_keeps_its_size_and_whole_texts() {
    const auto window = brinmoor::build_main_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->devicePixelRatioF(), expected_ratio());
    // These are device-independent units: at a ratio of 1.5 the same content covers 600 × 300
    // pixels.
    QCOMPARE(window->centralWidget()->size(), QSize(400, 200));
    QCOMPARE(cut_text(window.get()), QString());
}

void ScalingTest::progress_window_shows_its_texts_whole() {
    const auto window = brinmoor::build_main_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Declared after the main window it is given, so it is destroyed before it.
    brinmoor::ExportProgress progress(window.get());
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    QCOMPARE(progress.devicePixelRatioF(), expected_ratio());
    QCOMPARE(cut_text(&progress), QString());
    // The longest count a large terminal shows.
    progress.show_last({88888, 88888});
    // Lets the changed text and any new layout take effect before the labels are measured again.
    QCoreApplication::processEvents();
    QCOMPARE(cut_text(&progress), QString());
}

void ScalingTest::boxes_show_their_texts_whole_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // At 21 characters this is as long as an IPv4 address with a port can be: 15 for the address,
    // one colon and 5 for the port.
    const QString address = QStringLiteral("192.168.100.200:65535");
    // This goes through failure_box_text, so the "failed" row measures the wording the program
    // itself builds rather than a copy kept here.
    brinmoor::ExportFailure held;
    held.kind = brinmoor::FailureKind::PictureNotSaved;
    held.person = 2999;
    held.table_written = true;
    held.pictures_written = 2999;
    held.picture_file = "100000000_長谷川\u3000由紀子.jpg";
    held.file_in_use = true;
    QTest::newRow("completed") << int(QMessageBox::Information) << QStringLiteral("書き出し完了")
                               << address + QStringLiteral("の登録情報が出力しました。") << QString();
    QTest::newRow("other status")
        << int(QMessageBox::Information) << QStringLiteral("エラー")
        << address + QStringLiteral("指定IPにはネットワークエラーが発生しました") << QString();
    QTest::newRow("failed") << int(QMessageBox::Warning) << QStringLiteral("書き出し失敗")
                            << QString::fromStdString(
                                   brinmoor::failure_box_text(address.toStdString(), held))
                            << QStringLiteral("person 2999 (personId \"p3000\"): cannot replace "
                                              "'faces\\100000000.jpg': (Windows error 32)");
}

void ScalingTest::boxes_show_their_texts_whole() {
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    const auto window = brinmoor::build_main_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The box is modal: it is looked at from the event loop it runs, then closed.
    QString cut = QStringLiteral("no box came");
    qreal ratio = 0;
    QTimer look;
    look.setInterval(50);
    // show_message_box blocks until the box is closed, so the look has to come from a timer that
    // fires inside the box's own loop. Ticks before the box is visible do nothing and the next one
    // tries again 50 ms later. The captured locals are declared before the timer and so outlive
    // it.
    connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        look.stop();
        ratio = box->devicePixelRatioF();
        cut = cut_text(box);
        // Closing comes last, after both results are stored, and lets show_message_box return to
        // the comparisons.
        box->accept();
    });
    look.start();
    brinmoor::show_message_box(window.get(),
                               {QMessageBox::Icon(icon), title, text, detail});
    QCOMPARE(ratio, expected_ratio());
    QCOMPARE(cut, QString());
}

QTEST_MAIN(ScalingTest)
#include "scaling_test.moc"
