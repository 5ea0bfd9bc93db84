// The export button end to end: the real panel in a real window, the real HTTP
// client and the terminal simulator on 127.0.0.1, in a temporary working
// directory. The box hook records what the box would show and closes it.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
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

#include "face_image.h"
#include "json.h"
#include "main_window.h"
#include "person_table.h"
#include "registry_api.h"
#include "registry_client.h"
#include "terminal_simulator.h"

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

struct Box {
    QString title;
    QString text;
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

private:
    // Builds and shows the window; with_hook false keeps the production box.
    void open_window(bool with_hook);
    // Types the address, gives the button the focus as a click does, presses it.
    void press_export(const QString& address);
    // The faces folder holds exactly the first face of each person, the later
    // of two persons with the same file name winning.
    void expect_faces(const sim::Registry& persons);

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

void ExportPanelTest::open_window(bool with_hook) {
    if (with_hook) {
        window = brinmoor::build_main_window(
            brinmoor::http_registry_calls(),
            [this](QWidget*, const QString& title, const QString& text) {
                boxes.append({title, text, button->isEnabled(), field->text()});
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

void ExportPanelTest::press_export(const QString& address) {
    QTest::keyClicks(field, address);
    QVERIFY(button->isEnabled());
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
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
    QVERIFY(button->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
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
    QTest::addColumn<bool>("table_written");
    // Persons whose picture was written before the failure.
    QTest::addColumn<int>("pictures");

    // clang-format off
    QTest::newRow("list status 500") << "list 500" << "status 500" << false << 0;
    QTest::newRow("terminal unreachable") << "unreachable" << "connect" << false << 0;
    QTest::newRow("faces folder missing") << "no faces" << "does not exist" << true << 0;
    QTest::newRow("third detail not JSON") << "third detail" << "not JSON" << true << 2;
    // clang-format on
}

void ExportPanelTest::failure_keeps_the_address_and_the_button_disabled() {
    QFETCH(QString, failure);
    QFETCH(QString, cause);
    QFETCH(bool, table_written);
    QFETCH(int, pictures);
    const sim::Registry persons = terminal->registry();
    std::string address = terminal->address();
    if (failure == "list 500") {
        terminal->set_reply(brinmoor::list_path, {.status = 500});
    } else if (failure == "unreachable") {
        terminal.reset();  // its port is closed now
    } else if (failure == "no faces") {
        fs::remove("faces");
    } else {
        terminal->set_detail_reply(persons[2].person_id(), {.body = std::string("<html>")});
    }
    open_window(true);

    const StreamCapture err(std::cerr);
    press_export(QString::fromStdString(address));

    const QString diagnostic = err.text();
    QVERIFY2(diagnostic.startsWith(QString::fromStdString("export from " + address + " failed: ")),
             qPrintable(diagnostic));
    QVERIFY2(diagnostic.contains(cause), qPrintable(diagnostic));
    QCOMPARE(diagnostic.count(u'\n'), 1);
    QVERIFY(diagnostic.endsWith(u'\n'));

    QVERIFY(boxes.isEmpty());
    QCOMPARE(field->text(), QString::fromStdString(address));
    QVERIFY(!button->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(fs::exists("out.csv"), table_written);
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
    } else {
        button->click();
        QVERIFY2(err.text().startsWith(QStringLiteral("export from  failed: list request")),
                 qPrintable(err.text()));
        QVERIFY2(err.text().contains(QStringLiteral("host")), qPrintable(err.text()));
    }

    QVERIFY(terminal->requests().empty());
    QCOMPARE(boxes.size(), 1);
    QVERIFY(!button->isEnabled());
    QTest::keyClicks(field, "127.0.0.1");
    QVERIFY(button->isEnabled());
}

void ExportPanelTest::real_message_box_closes_into_an_enabled_button() {
    open_window(false);
    const QString address = QString::fromStdString(terminal->address());

    // Closes the real box once it is up, noting what it and the panel show.
    Box seen;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        closer.stop();
        seen = {box->windowTitle(), box->text(), button->isEnabled(), field->text()};
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    press_export(address);
    QVERIFY(!closer.isActive());

    QCOMPARE(seen.title, QStringLiteral("書き出し完了"));
    QCOMPARE(seen.text, address + QStringLiteral("の登録情報が出力しました。"));
    QVERIFY(!seen.button_enabled);
    QCOMPARE(seen.field_text, address);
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

QTEST_MAIN(ExportPanelTest)
#include "export_panel_test.moc"
