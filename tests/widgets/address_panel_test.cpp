// The address panel in a real main window: the address check as the user types,
// pastes and moves the focus, a failed export, and the bands' layout.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/main_window.h"
#include "tests/wine_check.h"

namespace {
// Types text key by key. QTest::keyClicks only carries Latin-1 characters; any
// other goes as a key event with that text, as a keyboard layout would send it.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
}  // namespace

class AddressPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void starts_empty_and_disabled();
    void typed_text_sets_button_data();
    void typed_text_sets_button();
    void each_keystroke_rechecks_data();
    void each_keystroke_rechecks();
    void program_changes_recheck_data();
    void program_changes_recheck();
    void focus_changes_recheck_data();
    void focus_changes_recheck();
    void enter_does_nothing_data();
    void enter_does_nothing();
    void failed_export_keeps_button_disabled_data();
    void failed_export_keeps_button_disabled();
    void bands_sit_at_top_left_with_margins();
    void only_the_bands_and_panel_area_are_gray90();

private:
    template <typename T>
    T* widget(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QMainWindow> window;
    // These tests are about the panel, not the terminal: the export's calls
    // only record the address and fail, so no request ever leaves the test.
    std::vector<std::string> asked;
    int boxes_shown = 0;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

void AddressPanelTest::init() {
    asked.clear();
    boxes_shown = 0;
    brinmoor::RegistryCalls no_terminal{
        [this](const std::string& address, const brinmoor::CancelToken&) -> brinmoor::ListReply {
            asked.push_back(address);
            throw std::runtime_error("no terminal in this test");
        },
        [this](const std::string& address, const std::string&,
               const brinmoor::CancelToken&) -> brinmoor::json::Value {
            asked.push_back(address);
            throw std::runtime_error("no terminal in this test");
        }};
    window = brinmoor::build_main_window(
        no_terminal, [this](QWidget*, const brinmoor::BoxMessage&) { ++boxes_shown; });
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    field = widget<QLineEdit>("address_field");
    button = widget<QPushButton>("export_button");
    QVERIFY(field != nullptr);
    QVERIFY(button != nullptr);
    field->setFocus();
    QVERIFY(field->hasFocus());
}

void AddressPanelTest::cleanup() {
    window.reset();
    field = nullptr;
    button = nullptr;
}

void AddressPanelTest::starts_empty_and_disabled() {
    QCOMPARE(field->text(), QString());
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("CSV書き出し"));
}

void AddressPanelTest::typed_text_sets_button_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty") << "7" << 1 << false;
    QTest::newRow("address with port") << "192.168.1.100:8080" << 0 << true;
    QTest::newRow("plain address") << "10.0.0.1" << 0 << true;
    QTest::newRow("all zero") << "0.0.0.0" << 0 << true;
    QTest::newRow("highest numbers") << "255.255.255.255" << 0 << true;
    QTest::newRow("fourth number too big") << "192.168.1.999" << 0 << true;
    QTest::newRow("any tail") << "1.2.3.4abc" << 0 << true;
    QTest::newRow("fourth number missing") << "1.2.3." << 0 << false;
    QTest::newRow("first number too big") << "256.0.0.1" << 0 << false;
    QTest::newRow("leading zero") << "01.2.3.4" << 0 << false;
    QTest::newRow("leading blank") << " 1.2.3.4" << 0 << false;
    QTest::newRow("full-width first digit") << "１.2.3.4" << 0 << false;
    QTest::newRow("last digit deleted") << "1.2.3.4" << 1 << false;
}

void AddressPanelTest::typed_text_sets_button() {
    QFETCH(QString, keys);
    QFETCH(int, backspaces);
    QFETCH(bool, enabled);

    type(field, keys);
    for (int i = 0; i < backspaces; ++i) QTest::keyClick(field, Qt::Key_Backspace);

    // Checked straight after the last key, without running the event loop.
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(field->text(), keys.left(keys.size() - backspaces));
}

void AddressPanelTest::each_keystroke_rechecks_data() {
    QTest::addColumn<QString>("keys");
    // One digit per key: the button's state right after that key.
    QTest::addColumn<QString>("states");

    // clang-format off
    QTest::newRow("address completed by the last key") << "10.0.0.1" << "00000001";
    QTest::newRow("port typed after the address") << "192.168.1.100:8080"
                                                  << "000000000011111111";
    QTest::newRow("fourth number needs its first digit only") << "0.0.0.01" << "00000011";
    // clang-format on
}

void AddressPanelTest::each_keystroke_rechecks() {
    QFETCH(QString, keys);
    QFETCH(QString, states);
    QCOMPARE(keys.size(), states.size());

    for (qsizetype i = 0; i < keys.size(); ++i) {
        type(field, keys.mid(i, 1));
        QVERIFY2(button->isEnabled() == (states[i] == u'1'), qPrintable(field->text()));
        QVERIFY(field->hasFocus());
    }
}

void AddressPanelTest::program_changes_recheck_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("enabled");

    // clang-format off
    QTest::newRow("valid text set") << "" << "192.168.1.100:8080" << true;
    QTest::newRow("invalid text set") << "10.0.0.1" << "256.0.0.1" << false;
    QTest::newRow("emptied") << "10.0.0.1" << "" << false;
    QTest::newRow("longer than any default limit")
        << "" << QStringLiteral("1.2.3.4") + QString(40000, u'x') << true;
    // clang-format on
}

void AddressPanelTest::program_changes_recheck() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, enabled);

    field->setText(before);
    // The opposite state by hand, so only the check can bring the expected one.
    button->setEnabled(!enabled);
    field->setText(after);

    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(field->text(), after);
}

void AddressPanelTest::focus_changes_recheck_data() {
    QTest::addColumn<bool>("gaining");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("gaining, valid") << true << "10.0.0.1" << true;
    QTest::newRow("gaining, invalid") << true << "1.2.3." << false;
    QTest::newRow("losing, valid") << false << "10.0.0.1" << true;
    QTest::newRow("losing, invalid") << false << "01.2.3.4" << false;
}

void AddressPanelTest::focus_changes_recheck() {
    QFETCH(bool, gaining);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    type(field, text);
    if (gaining) field->clearFocus();
    button->setEnabled(!enabled);

    if (gaining) {
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(field->hasFocus());
    } else {
        field->clearFocus();
        QVERIFY(!field->hasFocus());
    }

    QCOMPARE(button->isEnabled(), enabled);
}

void AddressPanelTest::enter_does_nothing_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void AddressPanelTest::enter_does_nothing() {
    QFETCH(int, key);
    type(field, QStringLiteral("192.168.1.100:8080"));

    QTest::keyClick(field, Qt::Key(key));
    QCoreApplication::processEvents();

    // A started export would have asked for the list and disabled the button.
    QVERIFY(asked.empty());
    QVERIFY(button->isEnabled());
    QCOMPARE(field->text(), QStringLiteral("192.168.1.100:8080"));
    QVERIFY(field->hasFocus());
}

void AddressPanelTest::failed_export_keeps_button_disabled_data() {
    QTest::addColumn<bool>("by_mouse");
    QTest::addColumn<bool>("woken_by_edit");

    QTest::newRow("mouse click, then an edit") << true << true;
    QTest::newRow("mouse click, then a focus change") << true << false;
    QTest::newRow("space on the focused button, then an edit") << false << true;
    QTest::newRow("space on the focused button, then a focus change") << false << false;
}

void AddressPanelTest::failed_export_keeps_button_disabled() {
    QFETCH(bool, by_mouse);
    QFETCH(bool, woken_by_edit);
    type(field, QStringLiteral("127.0.0.1"));
    QVERIFY(button->isEnabled());
    QSignalSpy ended(widget<brinmoor::Add>("address_panel"), &brinmoor::Add::export_ended);

    if (by_mouse) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
    }
    QVERIFY(ended.wait());

    // The export ran and failed, which its box said; the focus that the
    // disabled button gave away must not have re-enabled it.
    QCOMPARE(asked, std::vector<std::string>{"127.0.0.1"});
    QCOMPARE(boxes_shown, 1);
    QVERIFY(!button->isEnabled());
    QVERIFY(!button->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("127.0.0.1"));

    if (woken_by_edit) {
        // The focus arrived by tabbing, which selects the whole text.
        QTest::keyClick(field, Qt::Key_End);
        type(field, QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("127.0.0.10"));
    } else {
        field->setFocus();
        field->clearFocus();
    }
    QVERIFY(button->isEnabled());
}

void AddressPanelTest::bands_sit_at_top_left_with_margins() {
    auto* panel_area = widget<QWidget>("panel_area");
    auto* address_band = widget<QWidget>("address_band");
    auto* export_band = widget<QWidget>("export_band");
    auto* label = widget<QLabel>("address_label");
    auto* hint = widget<QLabel>("address_hint");
    QVERIFY(panel_area && address_band && export_band && label && hint);
    QCOMPARE(label->text(), QStringLiteral("Brinmoor IPアドレス"));
    QCOMPARE(hint->text(), QStringLiteral("※例：192.168.1.100:8080"));

    const auto in_panel = [panel_area](QWidget* w) {
        return QRect(w->mapTo(panel_area, QPoint(0, 0)), w->size());
    };
    const QRect band1 = in_panel(address_band);
    const QRect band2 = in_panel(export_band);
    const QRect label_box = in_panel(label);
    const QRect field_box = in_panel(field);
    const QRect hint_box = in_panel(hint);
    const QRect button_box = in_panel(button);

    // Bands: 20 px from each side of the 400 px panel area, stacked from the top.
    for (const QRect& band : {band1, band2}) {
        QCOMPARE(band.left(), 20);
        QCOMPARE(band.width(), 360);
    }
    QCOMPARE(band1.top(), 0);
    QCOMPARE(band2.top(), band1.bottom() + 1);

    // Band 1: label then field in the first row, hint under the field, right-aligned.
    QCOMPARE(label_box.left(), band1.left());
    QCOMPARE(std::min(label_box.top(), field_box.top()), band1.top() + 20);
    QVERIFY(field_box.left() > label_box.right());
    QVERIFY(hint_box.top() > field_box.bottom());
    QCOMPARE(hint_box.right(), field_box.right());
    QCOMPARE(band1.bottom() - hint_box.bottom(), 20);
    // Wine's Tahoma reports an average character twice as wide as a Windows font's.
    if (!brinmoor::test_support::under_wine())
        QVERIFY2(field->width() >= 30 * field->fontMetrics().averageCharWidth(),
             qPrintable(QStringLiteral("field %1 px, average character %2 px in %3")
                            .arg(field->width())
                            .arg(field->fontMetrics().averageCharWidth())
                            .arg(field->font().family())));

    // Band 2: the button alone at its top left.
    QCOMPARE(button_box.topLeft(), band2.topLeft() + QPoint(0, 20));
    QCOMPARE(band2.bottom() - button_box.bottom(), 20);
}

void AddressPanelTest::only_the_bands_and_panel_area_are_gray90() {
    auto* panel_area = widget<QWidget>("panel_area");
    auto* address_band = widget<QWidget>("address_band");
    auto* export_band = widget<QWidget>("export_band");
    auto* label = widget<QLabel>("address_label");
    QVERIFY(panel_area && address_band && export_band && label);
    const QColor gray90(0xE5, 0xE5, 0xE5);
    const QColor label_default = QApplication::palette().color(QPalette::Window);
    QVERIFY(label_default != gray90);

    const QImage picture = panel_area->grab().toImage();
    const auto pixel = [&](QWidget* w, QPoint at) {
        return picture.pixelColor(w->mapTo(panel_area, at) * picture.devicePixelRatio());
    };
    // The side margin, the empty right part of each band, the free space below
    // band 2, and a corner of the label that its text does not reach.
    QCOMPARE(pixel(panel_area, QPoint(5, 5)), gray90);
    QCOMPARE(pixel(address_band, QPoint(address_band->width() - 5, 5)), gray90);
    QCOMPARE(pixel(export_band, QPoint(export_band->width() - 5, 5)), gray90);
    QCOMPARE(pixel(panel_area, QPoint(200, 195)), gray90);
    QCOMPARE(pixel(label, QPoint(0, 0)), label_default);
}

QTEST_MAIN(AddressPanelTest)
#include "address_panel_test.moc"
