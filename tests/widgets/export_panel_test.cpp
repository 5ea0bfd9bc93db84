// The export button end to end: the real panel in a real window, the real HTTP
// client and the terminal simulator on 127.0.0.1, in a temporary working
// directory. The box hook records what the box would show and closes it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "core/export/face_image.h"
#include "core/export/registry_api.h"
#include "core/json/json.h"
#include "core/table/person_table.h"
#include "lib/export_progress.h"
#include "lib/japanese_texts.h"
#include "lib/main_window.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/wine_check.h"

namespace fs = std::filesystem;
namespace sim = brinmoor::sim;

namespace {

// Collects what the program writes to a standard stream while it lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
    ~StreamCapture() { stream_.rdbuf(saved_); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    QString text() const { return QString::fromStdString(text_.str()); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* saved_;
};

QByteArray file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The progress window and the widgets in it.
struct Progress {
    brinmoor::ExportProgress* window = nullptr;
    QLabel* text = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
};

struct Box {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detail;
    // The panel while the box is open.
    bool button_enabled = false;
    QString field_text;
};

}  // namespace

class ExportPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void completed_export_writes_the_files_data();
    void completed_export_writes_the_files();
    void other_status_shows_the_error_box_data();
    void other_status_shows_the_error_box();
    void failure_keeps_the_address_and_the_button_disabled_data();
    void failure_keeps_the_address_and_the_button_disabled();
    void press_over_the_emptied_field_sends_nothing_data();
    void press_over_the_emptied_field_sends_nothing();
    void real_message_box_closes_into_an_enabled_button();
    void real_failure_box_shows_the_technical_line();
    void window_stays_alive_during_a_slow_export();
    void short_export_opens_no_progress_window();
    void progress_window_shows_the_counts_and_cancels_data();
    void progress_window_shows_the_counts_and_cancels();
    void progress_window_closes_on_the_last_count();
    void cancel_before_the_list_arrives();
    void closing_the_program_cancels_data();
    void closing_the_program_cancels();

private:
    // Builds and shows the window; with_hook false keeps the production box.
    void open_window(bool with_hook,
                     brinmoor::RegistryCalls calls = brinmoor::http_registry_calls());
    // Types the address, gives the button the focus as a click does, presses it.
    void click_export(const QString& address);
    // The same, then waits for the export and its box to end.
    void press_export(const QString& address);
    // The progress window once it is open; all nullptr when it does not open.
    Progress open_progress();
    brinmoor::Add* panel() const;
    // The faces folder holds exactly the first face of each person, the later
    // of two persons with the same file name winning.
    void expect_faces(const sim::Registry& persons);
    // The button's state once the progress window may have been up. Under
    // wine the window system hands the activation back to the main window
    // after the export has ended, and the focus change it brings re-checks
    // the field: not checked there.
    void expect_button_after_progress(bool enabled);

    QString original_dir;
    std::unique_ptr<QTemporaryDir> workdir;
    std::unique_ptr<sim::TerminalSimulator> terminal;
    std::unique_ptr<QMainWindow> window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    QList<Box> boxes;
};

void ExportPanelTest::init() {
    original_dir = QDir::currentPath();
    workdir = std::make_unique<QTemporaryDir>();
    QVERIFY(workdir->isValid());
    QVERIFY(QDir::setCurrent(workdir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("faces")));
    terminal = std::make_unique<sim::TerminalSimulator>(sim::generate_registry({12, 1500, 3}));
    boxes.clear();
}

void ExportPanelTest::cleanup() {
    window.reset();
    terminal.reset();
    QDir::setCurrent(original_dir);
    workdir.reset();
}

void ExportPanelTest::open_window(bool with_hook, brinmoor::RegistryCalls calls) {
    if (with_hook) {
        window = brinmoor::build_main_window(
            std::move(calls), [this](QWidget*, const brinmoor::BoxMessage& box) {
                boxes.append({box.icon, box.title, box.text, box.detail, button->isEnabled(),
                              field->text()});
            });
    } else {
        window = brinmoor::build_main_window();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    field = window->findChild<QLineEdit*>(QStringLiteral("address_field"));
    button = window->findChild<QPushButton*>(QStringLiteral("export_button"));
    QVERIFY(field && button);
    field->setFocus();
}

brinmoor::Add* ExportPanelTest::panel() const {
    return window->findChild<brinmoor::Add*>(QStringLiteral("address_panel"));
}

void ExportPanelTest::click_export(const QString& address) {
    QTest::keyClicks(field, address);
    QVERIFY(button->isEnabled());
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
}

void ExportPanelTest::press_export(const QString& address) {
    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(address);
    QVERIFY(ended.wait(60'000));
}

Progress ExportPanelTest::open_progress() {
    const auto find = [this] {
        auto* progress = window->findChild<brinmoor::ExportProgress*>();
        return progress != nullptr && progress->isVisible() ? progress : nullptr;
    };
    if (!QTest::qWaitFor([&] { return find() != nullptr; }, 20'000)) return {};
    auto* progress = find();
    return {progress, progress->findChild<QLabel*>(QStringLiteral("progress_text")),
            progress->findChild<QProgressBar*>(QStringLiteral("progress_bar")),
            progress->findChild<QPushButton*>(QStringLiteral("cancel_button"))};
}

void ExportPanelTest::expect_faces(const sim::Registry& persons) {
    std::map<fs::path, QByteArray> expected;
    for (const sim::Person& p : persons) {
        const fs::path file = brinmoor::face_file_path(
            "faces", p.record.find("userId")->as_string(), p.detail.find("name")->as_string());
        expected[file] = QByteArray::fromStdString(p.faces.front());
    }
    std::map<fs::path, QByteArray> written;
    for (const auto& entry : fs::directory_iterator("faces"))
        written[fs::path("faces") / entry.path().filename()] = file_bytes(entry.path());
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void ExportPanelTest::completed_export_writes_the_files_data() {
    QTest::addColumn<int>("persons");
    // Replaces the list reply's body when set.
    QTest::addColumn<QString>("list_body");

    QTest::newRow("40 persons") << 40 << QString();
    QTest::newRow("no persons") << 0 << QString();
    QTest::newRow("data an empty object") << 0 << R"({"code": 0, "data": {}})";
}

void ExportPanelTest::expect_button_after_progress(bool enabled) {
    if (brinmoor::test_support::under_wine()) return;
    QCOMPARE(button->isEnabled(), enabled);
}

void ExportPanelTest::completed_export_writes_the_files() {
    QFETCH(int, persons);
    QFETCH(QString, list_body);
    terminal->set_registry(sim::generate_registry({std::size_t(persons), 1500, 11}));
    std::string served = sim::list_reply_body(terminal->registry());
    if (!list_body.isEmpty()) {
        served = list_body.toStdString();
        terminal->set_reply(brinmoor::list_path, {.body = served});
    }
    open_window(true);
    const QString address = QString::fromStdString(terminal->address());

    press_export(address);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("書き出し完了"));
    QCOMPARE(boxes[0].text, address + QStringLiteral("の登録情報が出力しました。"));
    QVERIFY(!boxes[0].button_enabled);
    QCOMPARE(boxes[0].field_text, address);

    std::ostringstream table;
    brinmoor::write_person_table(*brinmoor::json::parse(served).find("data"), table);
    QCOMPARE(file_bytes("out.csv"), QByteArray::fromStdString(table.str()));
    expect_faces(list_body.isEmpty() ? terminal->registry() : sim::Registry{});
    QCOMPARE(terminal->requests().size(), std::size_t(1 + persons));

    QCOMPARE(field->text(), QString());
    expect_button_after_progress(true);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
}

void ExportPanelTest::other_status_shows_the_error_box_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("204") << 204;
    QTest::newRow("201") << 201;
}

void ExportPanelTest::other_status_shows_the_error_box() {
    QFETCH(int, status);
    terminal->set_reply(brinmoor::list_path, {.status = status, .body = std::string()});
    open_window(true);
    const QString address = QString::fromStdString(terminal->address());

    const StreamCapture out(std::cout);
    press_export(address);

    QCOMPARE(out.text(), QStringLiteral("ネットワークエラーが発生しました\n"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(boxes[0].text, address + QStringLiteral("指定IPにはネットワークエラーが発生しました"));
    QVERIFY(!boxes[0].button_enabled);
    QVERIFY(!fs::exists("out.csv"));
    QVERIFY(fs::is_empty("faces"));
    QCOMPARE(field->text(), QString());
    QVERIFY(button->isEnabled());
}

void ExportPanelTest::failure_keeps_the_address_and_the_button_disabled_data() {
    QTest::addColumn<QString>("failure");
    // What the diagnostic must name, after "export from <address> failed: ".
    QTest::addColumn<QString>("cause");
    // The failure box's lines after the first.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("table_written");
    // Persons whose picture was written before the failure.
    QTest::addColumn<int>("pictures");

    // clang-format off
    QTest::newRow("list status 500") << "list 500" << "status 500"
        << "端末がエラーを返しました（ステータス 500）。" << false << 0;
    QTest::newRow("terminal unreachable") << "unreachable" << "connect"
        << "端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを確認してください。"
        << false << 0;
    QTest::newRow("faces folder missing") << "no faces" << "does not exist"
        << "作業フォルダに faces フォルダがありません。作成してからもう一度書き出してください。\n"
           "out.csv は書き出し済みです。" << true << 0;
    QTest::newRow("third detail not JSON") << "third detail" << "not JSON"
        << "端末の応答を読み取れませんでした（3 人目）。\nout.csv と顔写真 2 枚は書き出し済みです。"
        << true << 2;
    QTest::newRow("second detail stalls") << "stall" << "no data for 0.3 s"
        << "端末からの応答が0.3秒間途絶えました。\nout.csv と顔写真 1 枚は書き出し済みです。"
        << true << 1;
    QTest::newRow("list cut short") << "list cut" << "transfer closed"
        << "端末との通信が途中で失敗しました。" << false << 0;
    QTest::newRow("out.csv taken by a folder") << "table folder" << "out.csv"
        << "out.csv を書き込めませんでした。表計算ソフトなどで開いている場合は閉じてください。"
        << false << 0;
    QTest::newRow("first face a png") << "png face" << "Base64"
        << "1 人目の顔写真（1001_x.jpg）を保存できませんでした。\nout.csv は書き出し済みです。" << true << 0;
#ifdef _WIN32
    // As Excel holds an open workbook: the earlier out.csv stays as it was.
    QTest::newRow("out.csv held open") << "table held" << "(Windows error 32)"
        << "out.csv が他のプログラム（Excel など）で開かれているため、書き込めませんでした。"
           "閉じてからもう一度書き出してください。"
        << false << 0;
#endif
    // clang-format on
}

void ExportPanelTest::failure_keeps_the_address_and_the_button_disabled() {
    QFETCH(QString, failure);
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    QFETCH(bool, table_written);
    QFETCH(int, pictures);
    const sim::Registry persons = terminal->registry();
    std::string address = terminal->address();
#ifdef _WIN32
    HANDLE held = INVALID_HANDLE_VALUE;
    const auto release = qScopeGuard([&] {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    });
#endif
    // A short stall limit, so that a stalled reply fails within the test.
    brinmoor::RegistryCalls calls = brinmoor::http_registry_calls(std::chrono::milliseconds(300));
    if (failure == "list 500") {
        terminal->set_reply(brinmoor::list_path, {.status = 500});
    } else if (failure == "unreachable") {
        terminal.reset();  // its port is closed now
    } else if (failure == "no faces") {
        fs::remove("faces");
    } else if (failure == "third detail") {
        terminal->set_detail_reply(persons[2].person_id(), {.body = std::string("<html>")});
    } else if (failure == "stall") {
        terminal->set_detail_reply(persons[1].person_id(), {.delay = std::chrono::seconds(30)});
    } else if (failure == "list cut") {
        terminal->set_reply(brinmoor::list_path, {.cut_after = 10});
    } else if (failure == "table folder") {
        fs::create_directory("out.csv");
#ifdef _WIN32
    } else if (failure == "table held") {
        std::ofstream("out.csv", std::ios::binary) << "earlier\r\n";
        held = CreateFileW(L"out.csv", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
#endif
    } else {
        terminal->set_detail_reply(
            persons[0].person_id(),
            {.body = std::string(R"({"data": {"name": "x", "faces": [{"orgimg": )"
                                 R"("data:image/png;base64,AAAA"}]}})")});
    }
    open_window(true, calls);

    const StreamCapture err(std::cerr);
    press_export(QString::fromStdString(address));

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("書き出し失敗"));
    QCOMPARE(boxes[0].text, QString::fromStdString(address) +
                                QStringLiteral("の登録情報を書き出せませんでした。\n") + reason);
    QVERIFY(!boxes[0].button_enabled);
    QCOMPARE(boxes[0].field_text, QString::fromStdString(address));

    // The standard error line is the box's detailed text, after the address.
    const QString diagnostic = err.text();
    QCOMPARE(diagnostic, QString::fromStdString("export from " + address + " failed: ") +
                             boxes[0].detail + QStringLiteral("\n"));
    QVERIFY2(diagnostic.contains(cause), qPrintable(diagnostic));

    QCOMPARE(field->text(), QString::fromStdString(address));
    QVERIFY(!button->isEnabled());
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    if (failure == "table held") {
        QVERIFY(fs::is_empty("faces"));
        QCOMPARE(file_bytes("out.csv"), QByteArray("earlier\r\n"));
        // No temporary file beside it.
        QCOMPARE(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
    } else {
        QCOMPARE(fs::is_regular_file("out.csv"), table_written);
    }
    if (fs::exists("faces"))
        expect_faces(sim::Registry(persons.begin(), persons.begin() + pictures));

    // The window goes on working: the next edit runs the check again.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(button->isEnabled());
}

void ExportPanelTest::press_over_the_emptied_field_sends_nothing_data() {
    QTest::addColumn<bool>("by_mouse");
    // The mouse press takes the focus from the field, whose check disables the
    // button before the release could press it.
    QTest::newRow("mouse click") << true;
    // An activation without a focus change runs the export with no address.
    QTest::newRow("click without focus change") << false;
}

void ExportPanelTest::press_over_the_emptied_field_sends_nothing() {
    QFETCH(bool, by_mouse);
    open_window(true);
    press_export(QString::fromStdString(terminal->address()));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(button->isEnabled());
    QCOMPARE(field->text(), QString());
    terminal->clear_requests();

    const StreamCapture err(std::cerr);
    if (by_mouse) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(err.text(), QString());
        QCOMPARE(boxes.size(), 1);
    } else {
        QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
        button->click();
        QVERIFY(ended.wait());
        QVERIFY2(err.text().startsWith(QStringLiteral("export from  failed: list request")),
                 qPrintable(err.text()));
        QVERIFY2(err.text().contains(QStringLiteral("host")), qPrintable(err.text()));
        // The box asks for an address instead of naming an empty one.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].title, QStringLiteral("書き出し失敗"));
        QCOMPARE(boxes[1].text,
                 QStringLiteral("登録情報を書き出せませんでした。\nIPアドレスを入力してください。"));
    }

    QVERIFY(terminal->requests().empty());
    QVERIFY(!button->isEnabled());
    QTest::keyClicks(field, "127.0.0.1");
    QVERIFY(button->isEnabled());
}

void ExportPanelTest::real_message_box_closes_into_an_enabled_button() {
    open_window(false);
    const QString address = QString::fromStdString(terminal->address());

    // Closes the real box once it has been up for longer than the progress
    // window's delay, noting what it and the panel show meanwhile.
    Box seen;
    bool progress_during_box = false;
    QElapsedTimer box_open;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (!box_open.isValid()) box_open.start();
        auto* progress = window->findChild<brinmoor::ExportProgress*>();
        progress_during_box |= progress != nullptr && progress->isVisible();
        if (box_open.elapsed() < brinmoor::progress_delay.count() + 200) return;
        closer.stop();
        seen = {box->icon(),         box->windowTitle(),  box->text(),
                box->detailedText(), button->isEnabled(), field->text()};
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    press_export(address);
    QVERIFY(!closer.isActive());

    QCOMPARE(seen.title, QStringLiteral("書き出し完了"));
    QCOMPARE(seen.text, address + QStringLiteral("の登録情報が出力しました。"));
    QVERIFY(!seen.button_enabled);
    QCOMPARE(seen.field_text, address);
    QVERIFY(!progress_during_box);
    QVERIFY(fs::exists("out.csv"));
    QCOMPARE(field->text(), QString());
    QVERIFY(button->isEnabled());

    // The window system hands the activation back: the focus returning to the
    // field belongs to the box and must leave the button as it is.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(field->hasFocus());
    QVERIFY(button->isEnabled());

    // The user's next focus change runs the check on the empty field.
    field->clearFocus();
    QVERIFY(!button->isEnabled());
}

void ExportPanelTest::real_failure_box_shows_the_technical_line() {
    brinmoor::JapaneseTexts japanese;
    QCoreApplication::installTranslator(&japanese);
    terminal->set_reply(brinmoor::list_path, {.status = 503});
    open_window(false);
    const QString address = QString::fromStdString(terminal->address());

    Box seen;
    QString details_button;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        closer.stop();
        seen = {box->icon(),         box->windowTitle(),  box->text(),
                box->detailedText(), button->isEnabled(), field->text()};
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::ActionRole) details_button = b->text();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    const StreamCapture err(std::cerr);
    press_export(address);
    QCoreApplication::removeTranslator(&japanese);

    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QStringLiteral("書き出し失敗"));
    QCOMPARE(seen.text, address + QStringLiteral("の登録情報を書き出せませんでした。\n"
                                                 "端末がエラーを返しました（ステータス 503）。"));
    QCOMPARE(seen.detail, QStringLiteral("list request to http://") + address +
                              QStringLiteral("/api/v1/face/queryAllPerson failed: the terminal "
                                             "answered with status 503"));
    QCOMPARE(details_button, QStringLiteral("詳細を表示…"));
    QCOMPARE(err.text(), QStringLiteral("export from ") + address + QStringLiteral(" failed: ") +
                             seen.detail + QStringLiteral("\n"));
    QCOMPARE(field->text(), address);
    QVERIFY(!button->isEnabled());
}

void ExportPanelTest::window_stays_alive_during_a_slow_export() {
    // Every reply waits, so the export takes a good while.
    terminal = std::make_unique<sim::TerminalSimulator>(
        sim::generate_registry({12, 1500, 3}), sim::ServerOptions{.delay = std::chrono::milliseconds(40)});
    open_window(true);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);

    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(QString::fromStdString(terminal->address()));
    // The press returned to the event loop at once.
    QCOMPARE(ticks, 0);
    QVERIFY(ended.wait(60'000));

    // An export on the interface thread would have let the timer tick once at most.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("書き出し完了"));
    QCOMPARE(terminal->requests().size(), std::size_t(13));
}

void ExportPanelTest::short_export_opens_no_progress_window() {
    terminal->set_registry(sim::generate_registry({3, 500, 5}));
    open_window(true);
    // Notes every progress window that is shown.
    struct ShowWatch : QObject {
        int shown = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<brinmoor::ExportProgress*>(watched))
                ++shown;
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    press_export(QString::fromStdString(terminal->address()));
    // Past the moment the progress window would have opened.
    QTest::qWait(int(brinmoor::progress_delay.count()) + 200);
    qApp->removeEventFilter(&watch);

    QCOMPARE(watch.shown, 0);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("書き出し完了"));
    QTRY_VERIFY(window->findChild<brinmoor::ExportProgress*>() == nullptr);
}

void ExportPanelTest::progress_window_shows_the_counts_and_cancels_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the cancel button") << "button";
    QTest::newRow("closing the progress window") << "close";
    QTest::newRow("Escape") << "escape";
}

void ExportPanelTest::progress_window_shows_the_counts_and_cancels() {
    QFETCH(QString, how);
    const sim::Registry persons = terminal->registry();
    // The sixth person's reply never comes in time: the export waits there.
    terminal->set_detail_reply(persons[5].person_id(), {.delay = std::chrono::seconds(60)});
    open_window(true);
    const std::string address = terminal->address();
    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(QString::fromStdString(address));

    const Progress open = open_progress();
    QVERIFY(open.window && open.text && open.bar && open.cancel);
    const auto [progress, text, bar, cancel] = open;
    QCOMPARE(progress->windowTitle(), QStringLiteral("書き出し中"));
    QVERIFY(progress->isModal());
    QTRY_COMPARE(text->text(), QStringLiteral("顔写真を取得しています（5 / 12 人）"));
    QCOMPARE(bar->maximum(), 12);
    QCOMPARE(bar->value(), 5);
    QCOMPARE(cancel->text(), QStringLiteral("中止"));
    QVERIFY(cancel->isEnabled());
    // Busy over the main window, not over the progress window.
    QCOMPARE(window->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(field->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(progress->cursor().shape(), Qt::ArrowCursor);

    // The main window takes no input meanwhile.
    QTest::keyClicks(field, "9");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(field->text(), QString::fromStdString(address));

    const StreamCapture err(std::cerr);
    if (how == "button")
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == "close")
        progress->close();
    else
        QTest::keyClick(progress, Qt::Key_Escape);
    QCOMPARE(text->text(), QStringLiteral("中止しています…"));
    QVERIFY(!cancel->isEnabled());
    QVERIFY(ended.wait(60'000));

    QCOMPARE(err.text(),
             QString::fromStdString("export from " + address + " cancelled after 5 of 12 persons\n"));
    QVERIFY(boxes.isEmpty());
    QTRY_VERIFY(window->findChild<brinmoor::ExportProgress*>() == nullptr);
    // The list and six details, the last of them aborted: nothing after the cancel.
    QCOMPARE(terminal->requests().size(), std::size_t(7));
    QVERIFY(fs::is_regular_file("out.csv"));
    expect_faces(sim::Registry(persons.begin(), persons.begin() + 5));
    QCOMPARE(field->text(), QString::fromStdString(address));
    expect_button_after_progress(false);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
    QTest::qWait(100);
    QCOMPARE(terminal->requests().size(), std::size_t(7));

    // As after a failure, the next edit runs the check again.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(button->isEnabled());
}

// The count is read at the screen's pace, and the export ends within moments
// of its last person: the window shows that last count all the same before it
// goes, never one short of it.
void ExportPanelTest::progress_window_closes_on_the_last_count() {
    // Every reply waits, so the progress window opens well before the end.
    terminal = std::make_unique<sim::TerminalSimulator>(
        sim::generate_registry({12, 1500, 3}),
        sim::ServerOptions{.delay = std::chrono::milliseconds(60)});
    open_window(true);
    // What the progress window showed as it was hidden.
    struct HideWatch : QObject {
        QStringList texts;
        QList<int> values;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide) {
                if (auto* progress = qobject_cast<brinmoor::ExportProgress*>(watched)) {
                    texts.append(progress->findChild<QLabel*>(QStringLiteral("progress_text"))->text());
                    values.append(
                        progress->findChild<QProgressBar*>(QStringLiteral("progress_bar"))->value());
                }
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(QString::fromStdString(terminal->address()));
    QVERIFY(open_progress().window);
    QVERIFY(ended.wait(60'000));
    qApp->removeEventFilter(&watch);

    QCOMPARE(watch.texts, QStringList{QStringLiteral("顔写真を取得しています（12 / 12 人）")});
    QCOMPARE(watch.values, QList<int>{12});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("書き出し完了"));
}

void ExportPanelTest::cancel_before_the_list_arrives() {
    terminal->set_reply(brinmoor::list_path, {.delay = std::chrono::seconds(60)});
    open_window(true);
    const std::string address = terminal->address();
    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(QString::fromStdString(address));

    const Progress progress = open_progress();
    QVERIFY(progress.window && progress.text && progress.bar && progress.cancel);
    QCOMPARE(progress.text->text(), QStringLiteral("登録一覧を取得しています…"));
    QCOMPARE(progress.bar->maximum(), 0);  // busy

    const StreamCapture err(std::cerr);
    QTest::mouseClick(progress.cancel, Qt::LeftButton);
    QVERIFY(ended.wait(60'000));
    QCOMPARE(err.text(), QString::fromStdString("export from " + address +
                                                " cancelled before the person list arrived\n"));
    QVERIFY(boxes.isEmpty());
    QCOMPARE(terminal->requests().size(), std::size_t(1));
    QVERIFY(!fs::exists("out.csv"));
    QVERIFY(fs::is_empty("faces"));
    expect_button_after_progress(false);
}

void ExportPanelTest::closing_the_program_cancels_data() {
    QTest::addColumn<bool>("progress_open");
    QTest::addColumn<bool>("window_destroyed");
    QTest::newRow("window closed at once") << false << false;
    QTest::newRow("window closed under the progress window") << true << false;
    QTest::newRow("program ends under the export") << true << true;
}

void ExportPanelTest::closing_the_program_cancels() {
    QFETCH(bool, progress_open);
    QFETCH(bool, window_destroyed);
    const sim::Registry persons = terminal->registry();
    terminal->set_detail_reply(persons[3].person_id(), {.delay = std::chrono::seconds(60)});
    open_window(true);
    QSignalSpy ended(panel(), &brinmoor::Add::export_ended);
    click_export(QString::fromStdString(terminal->address()));
    if (progress_open) QVERIFY(open_progress().window);
    // The fourth detail request is on its way.
    QTRY_COMPARE_WITH_TIMEOUT(terminal->requests().size(), std::size_t(5), 20'000);

    const StreamCapture err(std::cerr);
    if (window_destroyed) {
        // As when the event loop has ended: the window goes, and with it the
        // panel, which must stop and join its worker before it is gone.
        window.reset();
    } else {
        QVERIFY(!window->close());
        // Kept open until the worker has stopped, then closed.
        QVERIFY(ended.wait(60'000));
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(err.text().contains(QStringLiteral("cancelled after 3 of 12 persons")));
        QVERIFY(boxes.isEmpty());
    }
    QCOMPARE(terminal->requests().size(), std::size_t(5));
    expect_faces(sim::Registry(persons.begin(), persons.begin() + 3));
}

QTEST_MAIN(ExportPanelTest)
#include "export_panel_test.moc"
