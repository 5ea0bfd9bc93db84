// The roster converter's window, offscreen, over real rosters and real JPEG
// pictures in a temporary folder: opening a roster (as the argument, by the
// button, by a drop) shows its rows, statuses, thumbnails and problems;
// writing gives the import file and the box; a failure gives the warning; a
// cancel or a close during a conversion leaves an earlier output as it was.
// The dialog hooks answer the file dialogs and record the boxes.

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/export/face_image.h"
#include "core/export/registration_export.h"
#include "core/files/utf8_path.h"
#include "net/registry_client.h"
#include "roster/roster_convert.h"
#include "roster/roster_problem.h"
#include "roster/roster_report.h"
#include "roster/roster_table.h"
#include "rosterui/path_text.h"
#include "rosterui/roster_model.h"
#include "rosterui/roster_window.h"
#include "rosterui/scrolled_listbox.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
namespace rw = brinmoor::roster_window;
namespace roster = brinmoor::roster;
using brinmoor::test_support::read_file;
using brinmoor::test_support::write_file;

namespace {

// Both enums travel through the data tables as int, a type QFETCH handles without registering the
// enum with Qt, and are cast back where they are used.
enum class OpenBy { Argument, Button, Drop };
enum class StopBy { CancelButton, WindowClosed };

// The roster code gives UTF-8 in std::string; this turns it into what QCOMPARE can compare with
// the window's texts.
QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// Qt runs init() before and cleanup() after every case and every row of a data table, so each
// starts with an empty folder, no window and no recorded boxes. The helpers that build the window
// use QVERIFY, which on failure returns from the helper alone; that is why the cases ask
// QTest::currentTestFailed() after calling them.
class RosterWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opened_roster_shows_rows_and_problems_data();
    void opened_roster_shows_rows_and_problems();
    void changed_settings_check_again_data();
    void changed_settings_check_again();
    void unreadable_roster_keeps_the_one_shown_data();
    void unreadable_roster_keeps_the_one_shown();
    void a_cut_short_picture_shows_its_detail_apart();
    void a_long_roster_holds_previews_for_the_rows_in_view_only();
    void writing_gives_the_file_and_the_box();
    void failed_writing_shows_the_warning_data();
    void failed_writing_shows_the_warning();
    void stopping_a_conversion_keeps_the_earlier_output_data();
    void stopping_a_conversion_keeps_the_earlier_output();
    void a_review_shows_the_column_and_the_leavers();
    void stopping_a_review_leaves_nothing_data();
    void stopping_a_review_leaves_nothing();
    void a_review_is_scoped_by_the_terminal_column();

private:
    // The roster of three: 1001 with its JPEG, 1002 with none, 1003 with a
    // cell too many. In a folder with a Japanese name.
    fs::path write_small_roster();
    // Builds and shows the window, opening `roster` as the program's argument when given.
    void open_window(const std::optional<fs::path>& roster = std::nullopt);
    // Builds and shows the window, then opens `roster` and waits for its check.
    void show_roster(const fs::path& roster);
    // Waits until a check has ended.
    void wait_checked(QSignalSpy& checked);
    QString status(int row) const;
    // The lines of the window's problem list as shown, so that cases can compare them with the
    // texts of roster_report.
    QStringList problem_lines() const;
    // A terminal's export in backups/端末A: 1001 山田太郎 and 1002 佐藤花子,
    // and 2001 田中一郎, who is on no roster.
    fs::path export_terminal();
    // The entries of a folder, sorted.
    static QStringList entries(const fs::path& folder);
    // Presses 変換して保存… and returns the progress window it opened.
    QProgressDialog* press_save();
    // Presses 端末と照合… over `backups`, results into `results`, and waits for its end.
    void press_review(const fs::path& backups, const fs::path& results);

    // Declared before window and so destroyed after it: files the window may still be using
    // outlive it.
    std::unique_ptr<brinmoor::test_support::TempDir> dir;
    std::unique_ptr<rw::RosterWindow> window;
    // Owned by the window. It is set by open_window and must not be used once cleanup() has
    // destroyed that window.
    rw::RosterModel* model = nullptr;
    std::string good_jpeg;
    // Every box the window would have shown, in order. An empty list is itself a check: it means
    // that the user was told nothing.
    QList<rw::Box> boxes;
    // The answer for the dialog that opens a roster. It must be set before the button is pressed,
    // since the hook returns it at once.
    QString chosen_roster;
    // What the window suggested to the save dialog, kept apart from chosen_output, which is what
    // the user is taken to have picked.
    QString proposed_output;
    QString chosen_output;
    QStringList chosen_folders;  // the folder dialogs' answers, in turn
    QStringList opened_pages;
};

// One object serves all the cases, so the answers and records of the one before have to be cleared
// by hand.
void RosterWindowTest::init() {
    dir = std::make_unique<brinmoor::test_support::TempDir>("roster-window");
    boxes.clear();
    chosen_roster.clear();
    proposed_output.clear();
    chosen_output.clear();
    chosen_folders.clear();
    opened_pages.clear();
    // Upright, 200 by 240. The thumbnail's proportions and the check of the long side's limit
    // depend on these numbers.
    good_jpeg = brinmoor::sim::make_jpeg(200, 240, 7);
}

// The window goes first. Its work may still be reading from the folder that dir removes.
void RosterWindowTest::cleanup() {
    window.reset();
    dir.reset();
}

// The header has no picture column, so a picture is looked for by name in the faces folder beside
// the roster. Only 1001 gets one, under the name face_file_path makes. 1002 therefore ends as
// Missing, and 1003, with four cells under three names, as CellCount.
fs::path RosterWindowTest::write_small_roster() {
    const fs::path folder = dir->path() / brinmoor::utf8_path("人事 名簿");
    fs::create_directories(folder / "faces");
    write_file(brinmoor::face_file_path(folder / "faces", "1001", "山田太郎"), good_jpeg);
    const fs::path file = folder / "roster.csv";
    write_file(file,
               "userId,name,department\r\n"
               "1001,山田太郎,総務\r\n"
               "1002,佐藤花子,人事\r\n"
               "1003,鈴木一郎,経理,余分\r\n");
    return file;
}

// Builds the window with hooks in place of the dialogs, so no modal dialog blocks a case. The
// hooks read this object's members when they are called, not when they are made, so an answer can
// be set after the window is open.
void RosterWindowTest::open_window(const std::optional<fs::path>& roster) {
    // The hooks are given by position: the box, the roster to open, the file to save, a folder,
    // the page to open. They capture this, which is sound because cleanup() ends the window before
    // the object goes.
    rw::Dialogs dialogs{
        [this](QWidget*, const rw::Box& box) { boxes.append(box); },
        [this](QWidget*, const QString&) { return chosen_roster; },
        [this](QWidget*, const QString& proposed) {
            proposed_output = proposed;
            return chosen_output;
        },
        [this](QWidget*, const QString&, const QString&) {
            // An empty string once the answers have run out is what a cancelled folder dialog
            // gives. Each answer is used once, in the order the window asks.
            return chosen_folders.isEmpty() ? QString() : chosen_folders.takeFirst();
        },
        [this](const QString& file) { opened_pages.append(file); },
    };
    window = std::make_unique<rw::RosterWindow>(roster, std::move(dialogs));
    model = window->findChild<rw::RosterModel*>();
    QVERIFY(model != nullptr);
    window->show();
    // Waits until the window is really up, as the clicks and the thumbnails need it laid out and
    // painted.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// For the cases that are not about how a roster is opened. The spy is connected between building
// the window and opening the roster, so it sees the end of exactly this check.
void RosterWindowTest::show_roster(const fs::path& roster) {
    open_window();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    window->panel()->open_roster(roster);
    wait_checked(checked);
}

// Returns at once if the spy has already counted a check. A spy used for a second wait therefore
// has to be cleared in between.
void RosterWindowTest::wait_checked(QSignalSpy& checked) {
    QTRY_VERIFY_WITH_TIMEOUT(checked.count() > 0, 30'000);
}

QString RosterWindowTest::status(int row) const {
    return model->index(row, rw::RosterModel::status_column).data().toString();
}

// A missing list gives one odd line and not an empty list, so a case that expects no problems
// cannot pass because the widget was not found.
QStringList RosterWindowTest::problem_lines() const {
    auto* list = window->findChild<rw::ScrolledListbox*>(QStringLiteral("problem_list"));
    return list ? list->lines() : QStringList{QStringLiteral("no list")};
}

// Returns nullptr when the button is missing or disabled, or when no progress window came of the
// click. The click is handled before mouseClick returns, and so is the save dialog, whose hook
// answers at once, which is why the progress window can be looked up directly afterwards.
QProgressDialog* RosterWindowTest::press_save() {
    auto* save = window->findChild<QPushButton*>(QStringLiteral("save_button"));
    if (save == nullptr || !save->isEnabled()) return nullptr;
    QTest::mouseClick(save, Qt::LeftButton);
    return window->findChild<QProgressDialog*>(QStringLiteral("convert_progress"));
}

void RosterWindowTest::opened_roster_shows_rows_and_problems_data() {
    QTest::addColumn<int>("by");
    QTest::newRow("as the argument") << int(OpenBy::Argument);
    QTest::newRow("by the button") << int(OpenBy::Button);
    QTest::newRow("dropped on the window") << int(OpenBy::Drop);
}

// Opens the same roster by three routes, then runs one set of checks, so each route must end in
// the same table, statuses and problem lines.
void RosterWindowTest::opened_roster_shows_rows_and_problems() {
    QFETCH(int, by);
    const fs::path file = write_small_roster();
    const QString file_text = rw::to_qstring(file);
    if (OpenBy(by) == OpenBy::Argument) {
        // The arguments are passed as a program receives them, its own name first.
        const auto argument =
            rw::roster_argument({QStringLiteral("brinmoor-roster"), file_text});
        QVERIFY(argument.has_value());
        // The check may end while the window is being shown: its rows tell.
        open_window(argument);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 30'000);
    } else {
        open_window();
        QVERIFY(!QTest::currentTestFailed());
        QSignalSpy checked(window->panel(), &rw::Add::check_ended);
        if (OpenBy(by) == OpenBy::Button) {
            chosen_roster = file_text;
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("open_button")),
                              Qt::LeftButton);
        } else {
            // The drag is sent by hand as two events. The window has to accept the first, or a
            // real drag would not offer the drop. data lives on the stack, which is enough because
            // sendEvent returns after the event is handled.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file_text)});
            const QPoint centre = window->rect().center();
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &drop);
        }
        wait_checked(checked);
    }

    QVERIFY(boxes.isEmpty());
    QCOMPARE(window->windowTitle(), QStringLiteral("Brinmoor 名簿変換"));
    QCOMPARE(model->rowCount(), 3);
    // The roster's cells under its header, the extra cell of row 4 too.
    QCOMPARE(model->headerData(rw::RosterModel::first_cell_column + 1, Qt::Horizontal).toString(),
             QStringLiteral("name"));
    QCOMPARE(model->index(0, rw::RosterModel::first_cell_column + 1).data().toString(),
             QStringLiteral("山田太郎"));
    // The fourth cell of a row whose header has three names. The table has to make room for it, or
    // the user could not see what is wrong with the row.
    QCOMPARE(model->index(2, rw::RosterModel::first_cell_column + 3).data().toString(),
             QStringLiteral("余分"));
    // The model's row 0 is the roster's row 2, since the header is row 1. The problem lines below
    // use the same numbers: index 1 is row 3.
    QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 2);
    QCOMPARE(status(0), QStringLiteral("写真あり"));
    QCOMPARE(status(1), text(roster::problem_text(roster::ProblemKind::Missing)));
    QCOMPARE(status(2), text(roster::problem_text(roster::ProblemKind::CellCount)));

    const QStringList lines = problem_lines();
    QCOMPARE(lines.size(), 2);
    // The console's lines, word for word.
    QCOMPARE(lines[0], text(roster::problem_line(model->result(1))));
    QVERIFY2(lines[0].startsWith(QStringLiteral("3 行目（userId \"1002\"）: ")), qPrintable(lines[0]));
    // The line names the file that was looked for, made from the userId and the name, so the user
    // can see what to call the picture.
    QVERIFY2(lines[0].endsWith(QStringLiteral("1002_佐藤花子.jpg'")), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("4 行目（userId \"1003\"）: ") +
                           text(roster::problem_text(roster::ProblemKind::CellCount)) +
                           QStringLiteral("（4 列、見出しは 3 列）"));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("encoding_label"))->text(),
             QStringLiteral("文字コード：UTF-8"));

    // The picture column offers the header's names and none, none chosen here.
    auto* column = window->findChild<QComboBox*>(QStringLiteral("picture_column"));
    QVERIFY(column != nullptr);
    // The header's three names and the entry for none make four.
    QCOMPARE(column->count(), 4);
    // The entry for none carries no data, which is how it is told from a column that happens to
    // have the same text.
    QVERIFY(!column->currentData().isValid());

    // The good row's thumbnail, upright in 48 pixels; none for the others.
    const QModelIndex thumbnail_cell = model->index(0, rw::RosterModel::thumbnail_column);
    // Waited for separately, as thumbnails may arrive after the check of the rows has ended.
    QTRY_VERIFY_WITH_TIMEOUT(thumbnail_cell.data(Qt::DecorationRole).isValid(), 30'000);
    const QVariant thumbnail = thumbnail_cell.data(Qt::DecorationRole);
    const QPixmap pixmap = thumbnail.value<QPixmap>();
    // 200 by 240 fitted into a square of 48 gives 40 by 48: the height fills the side and the
    // width stays smaller.
    QCOMPARE(pixmap.height(), rw::RosterModel::thumbnail_side);
    QVERIFY(pixmap.width() < pixmap.height());
    QVERIFY(!model->index(1, rw::RosterModel::thumbnail_column).data(Qt::DecorationRole).isValid());
}

void RosterWindowTest::changed_settings_check_again_data() {
    QTest::addColumn<bool>("column");  // false: the long side's limit
    QTest::newRow("another picture column") << true;
    QTest::newRow("a smaller long side") << false;
}

// Changes one setting at a time on an open roster. Neither branch presses anything to start the
// check: the change alone must bring it about, and the status must then follow the new setting.
void RosterWindowTest::changed_settings_check_again() {
    QFETCH(bool, column);
    const fs::path folder = dir->path();
    write_file(folder / "face.jpg", good_jpeg);
    // 写真 is the default column and names nothing there; 別写真 names the picture.
    write_file(folder / "roster.csv", "userId,name,写真,別写真\n1001,山田太郎,gone.jpg,face.jpg\n");
    show_roster(folder / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    auto* column_box = window->findChild<QComboBox*>(QStringLiteral("picture_column"));
    // Of the two columns only 写真 is a name the converter picks by itself, so it has to be the one
    // selected.
    QCOMPARE(column_box->currentText(), QStringLiteral("写真"));

    if (column) {
        QCOMPARE(status(0), text(roster::problem_text(roster::ProblemKind::Missing)));
        const int other = column_box->findText(QStringLiteral("別写真"));
        QVERIFY(other >= 0);
        // Setting the index from code does not make a combo box emit activated, which stands for a
        // choice by the user, so the signal is sent by hand on the next line.
        column_box->setCurrentIndex(other);
        emit column_box->activated(other);
        wait_checked(checked);
        QCOMPARE(status(0), QStringLiteral("写真あり"));
        QVERIFY(problem_lines().isEmpty());
    } else {
        // The picture has to be found before a limit can apply to it, so this branch first moves
        // to the column that names it.
        column_box->setCurrentIndex(column_box->findText(QStringLiteral("別写真")));
        emit column_box->activated(column_box->currentIndex());
        wait_checked(checked);
        // Without this the next wait would be satisfied by the check just counted, and the old
        // status would be read.
        checked.clear();
        QCOMPARE(status(0), QStringLiteral("写真あり"));
        // The picture's long side is 240, over a limit of 100, so the row goes from 写真あり to an
        // adjustment that includes scaling down.
        window->findChild<QSpinBox*>(QStringLiteral("max_side"))->setValue(100);
        wait_checked(checked);
        QVERIFY2(status(0).startsWith(QStringLiteral("調整します（")), qPrintable(status(0)));
        QVERIFY2(status(0).contains(QStringLiteral("縮小します")), qPrintable(status(0)));
    }
}

void RosterWindowTest::unreadable_roster_keeps_the_one_shown_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("名簿が空です");
    // Excel's 「Unicode テキスト」: the box says how to save it instead.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFEu\0s\0e\0r\0I\0d\0\r\0\n\0", 18)
                            << QStringLiteral("UTF-16 のファイルです。Excel で「CSV UTF-8」または「CSV (コンマ区切り)」");
}

// Opens a good roster, then one that is refused. The refusal must give one warning and leave the
// first roster in place, rows, problems and all, ready to be saved.
void RosterWindowTest::unreadable_roster_keeps_the_one_shown() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    show_roster(write_small_roster());
    QVERIFY(!QTest::currentTestFailed());
    // Connected after the first roster was checked, so it counts only the second attempt.
    // check_ended comes for a refused roster too, which is what makes this wait possible.
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    write_file(dir->path() / "refused.csv", bytes.toStdString());
    window->panel()->open_roster(dir->path() / "refused.csv");
    wait_checked(checked);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("refused.csv")), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(says), qPrintable(boxes[0].text));
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(problem_lines().size(), 2);
    // Saving stays possible, since the roster on show is still the good one.
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("save_button"))->isEnabled());
}

// Follows one decoder message through the window: it must stay out of the table's status and out
// of the problem line, yet be there in both tooltips and under the list when the row is selected.
void RosterWindowTest::a_cut_short_picture_shows_its_detail_apart() {
    const fs::path folder = dir->path();
    write_file(folder / "face.jpg", good_jpeg);
    // Two thirds of the file keep the start, by which it is known as a JPEG, but lose the end, so
    // the row is CutShort and not NotAPicture.
    write_file(folder / "cut.jpg", good_jpeg.substr(0, good_jpeg.size() * 2 / 3));
    // CP932, as Excel on a Japanese Windows saves it: 名前 in two bytes a character.
    write_file(folder / "roster.csv", "userId,\x96\xBC\x91\x4F,picture\r\n1001,a,face.jpg\r\n1002,b,cut.jpg\r\n");
    show_roster(folder / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("encoding_label"))->text(),
             QStringLiteral("文字コード：Shift_JIS (CP932)"));

    // The table and the list say it in Japanese only.
    const QString words = text(roster::problem_text(roster::ProblemKind::CutShort));
    QCOMPARE(status(1), words);
    const QStringList lines = problem_lines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0], QStringLiteral("3 行目（userId \"1002\"）: ") + words + QStringLiteral(": '") +
                           rw::to_qstring(folder / "cut.jpg") + QStringLiteral("'"));
    // The decoder's words are the row's detail, on a line of their own.
    const roster::RowResult& row = model->result(1);
    // The comparisons below are built from the detail, so an empty one would let them pass without
    // proving anything.
    QVERIFY(row.problem && !row.problem->detail.empty());
    const QString detail = QStringLiteral("詳細: ") + text(row.problem->detail);
    QCOMPARE(model->index(1, rw::RosterModel::status_column).data(Qt::ToolTipRole).toString(),
             words + QLatin1Char('\n') + detail);
    auto* list = window->findChild<rw::ScrolledListbox*>(QStringLiteral("problem_list"));
    // The item's text already has the words, so its tooltip holds the detail alone; the table's
    // tooltip above has both.
    QCOMPARE(list->item(0)->toolTip(), detail);
    // Selecting a problem does two things: it fills the label below and moves the table to the row
    // concerned. Item 0 of the list is row 1 of the model, so the two indexes must not be
    // confused.
    list->setCurrentRow(0);
    auto* shown = window->findChild<QLabel*>(QStringLiteral("row_detail"));
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->text(), lines[0] + QLatin1Char('\n') + detail);
    QCOMPARE(window->findChild<QTableView*>(QStringLiteral("roster_table"))->currentIndex().row(), 1);
}

// Checks the bound on memory for thumbnails from both sides: few are made at the start, and after
// the whole roster has been scrolled through, the number held stays within previews_kept and the
// earliest are gone.
void RosterWindowTest::a_long_roster_holds_previews_for_the_rows_in_view_only() {
    // Each row a picture of its own, more than the previews kept.
    const fs::path folder = dir->path();
    // Has to be well above both previews_kept and the 200 used below, or neither limit would be
    // reached.
    constexpr int rows = 1200;
    std::string csv = "userId,picture\r\n";
    for (int i = 0; i < rows; ++i) {
        // Appended rather than literal + std::to_string: mingw-w64's g++ 12
        // at -O3 warns falsely (-Wrestrict) on that in a loop.
        std::string name = "p";
        name += std::to_string(i);
        name += ".jpg";
        // The seed is the row's number, so that one picture shared by many rows cannot make the
        // count look small.
        write_file(folder / name, brinmoor::sim::make_jpeg(24, 32, std::uint64_t(i)));
        csv += std::to_string(10000 + i) + "," + name + "\r\n";
    }
    write_file(folder / "roster.csv", csv);
    show_roster(folder / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(model->rowCount(), rows);
    auto* table = window->findChild<QTableView*>(QStringLiteral("roster_table"));
    // A valid decoration means that the model holds a preview for the row at this moment, so the
    // same lambda shows both arrival and removal.
    const auto shown = [&](int row) {
        return model->index(row, rw::RosterModel::thumbnail_column).data(Qt::DecorationRole).isValid();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(0), 30'000);
    // The first pages only: the rows far below have none.
    QVERIFY(!shown(rows - 1));
    // The number on one screen depends on the platform's row height, so the limit is loose: far
    // below 1200 but above a few pages.
    QVERIFY2(model->previews_held() < 200, qPrintable(QString::number(model->previews_held())));

    // Read through to the end, a page at a time, each page's previews seen.
    for (int row = 0; row < rows; row += 20) {
        table->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
        QTRY_VERIFY_WITH_TIMEOUT(shown(row), 30'000);
    }
    table->scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(shown(rows - 1), 30'000);
    QVERIFY2(model->previews_held() <= rw::RosterModel::previews_kept,
             qPrintable(QString::number(model->previews_held())));
    // Row 0 had a preview at the start, so its absence now shows that old ones are dropped to make
    // room, not that loading has stopped.
    QVERIFY(!shown(0));
}

// Runs a conversion to its end and checks it from two sides: what the box tells the user, and what
// the written file holds when parse_roster reads it again.
void RosterWindowTest::writing_gives_the_file_and_the_box() {
    const fs::path file = write_small_roster();
    show_roster(file);
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    const fs::path output = file.parent_path() / brinmoor::utf8_path("取り込み.csv");
    // Set before press_save, because the save hook answers during the click.
    chosen_output = rw::to_qstring(output);
    QSignalSpy ended(window->panel(), &rw::Add::conversion_ended);

    QVERIFY(press_save() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);

    // The save dialog must have been offered default_output for this roster, even though another
    // name was chosen.
    QCOMPARE(proposed_output, rw::to_qstring(roster::default_output(file)));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].title, QStringLiteral("変換完了"));
    // A row whose cells cannot be placed under the header is left out.
    // The console's summary, and what to keep in mind.
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("'") + rw::to_qstring(output) +
                                      QStringLiteral("' に 2 行を書き出しました（写真 1 枚、うち調整 0 枚、問題 2 行）")),
             qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(QStringLiteral("Excel で開いて保存しないでください")),
             qPrintable(boxes[0].text));
    // The box's details are the same lines the window's list shows, in the same order.
    QCOMPARE(boxes[0].detail.split(QLatin1Char('\n')), problem_lines());

    const roster::RosterTable written = roster::parse_roster(read_file(output));
    // The roster's three columns and the picture column added at the end.
    QCOMPARE(written.header.size(), std::size_t(4));
    QCOMPARE(text(written.header.back()), QString::fromLatin1(roster::base64_column));
    // Of the three rows, 1001 and 1002 are written; 1003 is the one left out. The box still counts
    // two problems, 1002 for its missing picture and 1003 for its cells.
    QCOMPARE(written.rows.size(), std::size_t(2));
    QCOMPARE(text(written.rows[0].cells.front()), QStringLiteral("1001"));
    // The picture needed no adjustment, so the bytes in the file are those of the original JPEG,
    // not of one encoded again.
    QCOMPARE(text(written.rows[0].cells.back()), text(brinmoor::sim::encode_base64(good_jpeg)));
    QCOMPARE(text(written.rows[1].cells.front()), QStringLiteral("1002"));
    // A row without a picture is kept with an empty cell, so the person is not lost from the
    // import file.
    QVERIFY(written.rows[1].cells.back().empty());
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("save_button"))->isEnabled());
}

void RosterWindowTest::failed_writing_shows_the_warning_data() {
    QTest::addColumn<QString>("output");  // relative to the roster's folder
    QTest::newRow("a folder that does not exist") << QStringLiteral("missing/out.csv");
    QTest::newRow("the roster itself") << QStringLiteral("roster.csv");
}

// Both outputs are accepted by the window and fail in the conversion: the progress window opens,
// conversion_ended comes, and the failure is told by a warning.
void RosterWindowTest::failed_writing_shows_the_warning() {
    QFETCH(QString, output);
    const fs::path file = write_small_roster();
    // Read before anything is opened, to show afterwards that naming the roster as its own output
    // did not change a byte of it.
    const std::string roster_bytes = read_file(file);
    show_roster(file);
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    chosen_output = rw::to_qstring(file.parent_path() / rw::to_path(output));
    QSignalSpy ended(window->panel(), &rw::Add::conversion_ended);

    QVERIFY(press_save() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("変換失敗"));
    QVERIFY(!boxes[0].detail.isEmpty());
    QCOMPARE(read_file(file), roster_bytes);
    // The missing folder must not be created on the way to failing.
    QVERIFY(!fs::exists(file.parent_path() / "missing"));
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("save_button"))->isEnabled());
}

void RosterWindowTest::stopping_a_conversion_keeps_the_earlier_output_data() {
    QTest::addColumn<int>("by");
    QTest::newRow("cancel button") << int(StopBy::CancelButton);
    QTest::newRow("window closed") << int(StopBy::WindowClosed);
}

// Stops a running conversion in two ways. Both must leave the earlier out.csv byte for byte and no
// other file in the folder, and neither may show a box: stopping is the user's own act, not a
// failure or a success.
void RosterWindowTest::stopping_a_conversion_keeps_the_earlier_output() {
    QFETCH(int, by);
    // Every row names one large photo, which each conversion scales down: a
    // conversion long enough to be stopped at its first progress.
    const fs::path folder = dir->path();
    // One file serves all the rows, which keeps the setup quick while each row still costs the
    // conversion a decode of 3000 by 2250 pixels.
    write_file(folder / "large.jpg", brinmoor::sim::make_jpeg(3000, 2250, 3));
    std::string csv = "userId,name,picture\r\n";
    constexpr int rows = 1500;
    for (int i = 0; i < rows; ++i)
        csv += std::to_string(10000 + i) + ",person " + std::to_string(i) + ",large.jpg\r\n";
    write_file(folder / "roster.csv", csv);
    const std::string earlier = "earlier output\r\n";
    write_file(folder / "out.csv", earlier);
    show_roster(folder / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy checked(window->panel(), &rw::Add::check_ended);
    QCOMPARE(model->rowCount(), rows);
    // Confirms that the photo really needs work. Without an adjustment the conversion might end
    // before it could be stopped.
    QVERIFY2(status(0).startsWith(QStringLiteral("調整します（")), qPrintable(status(0)));
    QVERIFY(problem_lines().isEmpty());
    chosen_output = rw::to_qstring(folder / "out.csv");
    QSignalSpy ended(window->panel(), &rw::Add::conversion_ended);

    QProgressDialog* progress = press_save();
    QVERIFY(progress != nullptr);
    QVERIFY(window->panel()->busy());
    // Some rows must already be done, so that the stop falls in the middle of the work and not
    // before its start.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 60'000);
    if (StopBy(by) == StopBy::CancelButton) {
        // The button once the window is up: short conversions never show it.
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 60'000);
        // The button is looked up by type alone, since a progress dialog has no other; the text
        // check below makes sure of it.
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel != nullptr);
        QCOMPARE(cancel->text(), QStringLiteral("中止"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancelling only asks the worker to stop. The window is free again when conversion_ended
        // arrives, so busy() is checked after that.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);
        QVERIFY(!window->panel()->busy());
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("save_button"))->isEnabled());
    } else {
        // The close returns once the worker is joined.
        QVERIFY(window->close());
        QVERIFY(!window->panel()->busy());
    }

    QVERIFY(boxes.isEmpty());
    QCOMPARE(read_file(folder / "out.csv"), earlier);
    // Nothing half-written is left beside it.
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.append(rw::to_qstring(entry.path().filename()));
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("large.jpg"), QStringLiteral("out.csv"),
                                 QStringLiteral("roster.csv")}));
}

// Gives the review cases a backup folder made by the real export. The simulated terminal lives
// only for this call; what remains is the folder, and the reviews work from that.
fs::path RosterWindowTest::export_terminal() {
    namespace sim = brinmoor::sim;
    const sim::TerminalSimulator terminal(sim::Registry{
        sim::make_person("p1", "1001", "山田太郎", {sim::make_jpeg(60, 80, 1)}),
        sim::make_person("p2", "1002", "佐藤花子", {sim::make_jpeg(60, 80, 2)}),
        sim::make_person("p3", "2001", "田中一郎", {sim::make_jpeg(60, 80, 3)}),
    });
    const fs::path backups = dir->path() / "backups";
    // The folder's name is not an address, and there is no terminals.txt, so 端末A is what the
    // review calls the terminal in its statuses, lines and file names.
    const fs::path folder = backups / brinmoor::utf8_path("端末A");
    fs::create_directories(folder / "faces");
    brinmoor::export_registrations(terminal.address(), brinmoor::http_registry_calls(), folder);
    // Returns the parent folder, which is what the user would choose, not the terminal's own
    // folder.
    return backups;
}

// Sorted because a directory iterator gives no order to rely on. Names only, so the result can be
// compared with a plain list.
QStringList RosterWindowTest::entries(const fs::path& folder) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.append(rw::to_qstring(entry.path().filename()));
    names.sort();
    return names;
}

// The spy is made anew for each call, so a second review in one case waits for its own end and not
// for the first one's.
void RosterWindowTest::press_review(const fs::path& backups, const fs::path& results) {
    QSignalSpy ended(window->panel(), &rw::Add::review_ended);
    // The order matters: the window asks for the backups first and for the results folder second.
    chosen_folders = {rw::to_qstring(backups), rw::to_qstring(results)};
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("review_button")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);
}

// Follows one review through the window: the column that appears, the leaver added to the list,
// the files written and the page that can be opened afterwards.
void RosterWindowTest::a_review_shows_the_column_and_the_leavers() {
    const fs::path backups = export_terminal();
    const fs::path hr = dir->path() / brinmoor::utf8_path("人事");
    const fs::path results = dir->path() / "results";
    fs::create_directories(hr);
    fs::create_directories(results);
    write_file(hr / "new.jpg", good_jpeg);
    // 1003 is a new hire, missing on the terminal; 2001 left.
    write_file(hr / "roster.csv",
               "userId,name,picture\r\n1001,山田太郎,\r\n1002,佐藤花子,\r\n1003,鈴木新,new.jpg\r\n");
    show_roster(hr / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    auto* table = window->findChild<QTableView*>(QStringLiteral("roster_table"));
    // The review column has nothing to show before a review, so it stays hidden until one has
    // ended.
    QVERIFY(table->isColumnHidden(rw::RosterModel::review_column));
    // Two here: 1001 and 1002 have empty picture cells. The leaver must be added after them
    // without replacing either, which gives three lines below.
    const int problems_before = problem_lines().size();
    QSignalSpy ended(window->panel(), &rw::Add::review_ended);
    chosen_folders = {rw::to_qstring(backups), rw::to_qstring(results)};

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("review_button")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("照合完了"));
    QVERIFY(!table->isColumnHidden(rw::RosterModel::review_column));
    const auto review = [&](int row) {
        return model->index(row, rw::RosterModel::review_column).data().toString();
    };
    QCOMPARE(review(0), QStringLiteral("登録済み"));
    QCOMPARE(review(1), QStringLiteral("登録済み"));
    QCOMPARE(review(2), QStringLiteral("未登録：端末A"));
    // The leaver after the roster's own problems.
    const QStringList lines = problem_lines();
    QCOMPARE(lines.size(), problems_before + 1);
    QCOMPARE(lines.back(), QStringLiteral("名簿にない: 端末 端末A: userId \"2001\"（田中一郎）"));
    // The two counts stay apart: a registration that is on no roster is not a problem row of the
    // roster.
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("problems_label"))->text(),
             QStringLiteral("問題のある行（2 行）、名簿にない登録（1 件）"));

    // The results in a folder of their own, the import file of the new hire only.
    const QStringList made = entries(results);
    QCOMPARE(made.size(), 1);
    QVERIFY2(made[0].startsWith(QStringLiteral("review-")), qPrintable(made[0]));
    const fs::path folder = results / rw::to_path(made[0]);
    QCOMPARE(entries(folder), (QStringList{QStringLiteral("import-端末A.csv"), QStringLiteral("review.csv"),
                                           QStringLiteral("review.html")}));
    const roster::RosterTable imported =
        roster::parse_roster(read_file(folder / brinmoor::utf8_path("import-端末A.csv")));
    // 1001 and 1002 are registered already, so the lack of a picture in the roster does not bring
    // them into the import file.
    QCOMPARE(imported.rows.size(), std::size_t(1));
    QCOMPARE(text(imported.rows[0].cells.front()), QStringLiteral("1003"));
    QCOMPARE(text(imported.rows[0].cells.back()), text(brinmoor::sim::encode_base64(good_jpeg)));

    auto* page = window->findChild<QPushButton*>(QStringLiteral("review_page_button"));
    // The page button must be usable now that there is a page. The hook records the path, so no
    // browser is opened.
    QVERIFY(page->isEnabled());
    QTest::mouseClick(page, Qt::LeftButton);
    QCOMPARE(opened_pages, QStringList{rw::to_qstring(folder / "review.html")});
}

void RosterWindowTest::stopping_a_review_leaves_nothing_data() {
    QTest::addColumn<int>("by");
    QTest::newRow("cancel button") << int(StopBy::CancelButton);
    QTest::newRow("window closed") << int(StopBy::WindowClosed);
}

// The review's counterpart to stopping a conversion. Here the output is a new folder and not a
// file, so the check is that the results folder is empty again afterwards.
void RosterWindowTest::stopping_a_review_leaves_nothing() {
    QFETCH(int, by);
    const fs::path backups = export_terminal();
    const fs::path results = dir->path() / "results";
    fs::create_directories(results);
    // Every row a new hire with a large photo to scale down for the import
    // file: a review long enough to be stopped while it writes.
    const fs::path hr = dir->path() / "hr";
    fs::create_directories(hr);
    write_file(hr / "large.jpg", brinmoor::sim::make_jpeg(3000, 2250, 3));
    std::string csv = "userId,name,picture\r\n";
    // The numbers start at 50000, far from the terminal's 1001, 1002 and 2001, so all 1500 people
    // are missing there and belong in the import file.
    for (int i = 0; i < 1500; ++i)
        csv += std::to_string(50000 + i) + ",person " + std::to_string(i) + ",large.jpg\r\n";
    write_file(hr / "roster.csv", csv);
    show_roster(hr / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy ended(window->panel(), &rw::Add::review_ended);
    chosen_folders = {rw::to_qstring(backups), rw::to_qstring(results)};

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("review_button")), Qt::LeftButton);
    // Found directly after the click: the folder hooks answer at once, so the review has already
    // been started.
    auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("review_progress"));
    QVERIFY(progress != nullptr);
    QVERIFY(window->panel()->busy());
    // Rows of the import file being written: its folder is there.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 1 && !entries(results).isEmpty(), 60'000);
    // At this point the review's folder exists with part of its content, so both ways of stopping
    // have something to remove.
    if (StopBy(by) == StopBy::CancelButton) {
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 60'000);
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel != nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 60'000);
        QVERIFY(!window->panel()->busy());
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("review_button"))->isEnabled());
        // A stopped review has no page to open, though another review can be started.
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("review_page_button"))->isEnabled());
    } else {
        QVERIFY(window->close());
        QVERIFY(!window->panel()->busy());
    }

    QVERIFY(boxes.isEmpty());
    // The folder the user chose stays; only what the review put into it is gone.
    QCOMPARE(entries(results), QStringList{});
    // The backups are read, never changed.
    QCOMPARE(entries(backups / brinmoor::utf8_path("端末A")),
             (QStringList{QStringLiteral("faces"), QStringLiteral("out.csv")}));
}

// A roster of two sites: its 端末 column is chosen, and a person of the
// other site is neither missing on 端末A nor in its import file; with なし
// chosen, the same person is.
void RosterWindowTest::a_review_is_scoped_by_the_terminal_column() {
    // The backup holds 端末A alone, so a row assigned to 端末B belongs to a terminal this review does
    // not cover.
    const fs::path backups = export_terminal();
    const fs::path hr = dir->path() / "hr";
    const fs::path results = dir->path() / "results";
    fs::create_directories(hr);
    fs::create_directories(results);
    // Three ways to fill the 端末 cell: the reviewed terminal, nothing, and another terminal. An
    // empty cell does not take the person out of the review, as the status of 1002 shows below.
    write_file(hr / "roster.csv",
               "userId,name,端末\r\n1001,山田太郎,端末A\r\n1002,佐藤花子,\r\n3001,大阪一郎,端末B\r\n");
    show_roster(hr / "roster.csv");
    QVERIFY(!QTest::currentTestFailed());
    auto* column = window->findChild<QComboBox*>(QStringLiteral("terminal_column"));
    QVERIFY(column != nullptr);
    QVERIFY(column->isEnabled());
    // The column is chosen from the header by the window itself, without the user touching the
    // box.
    QCOMPARE(column->currentText(), QStringLiteral("端末"));
    const auto review = [&](int row) {
        return model->index(row, rw::RosterModel::review_column).data().toString();
    };
    // The folder the results box names.
    const auto box_folder = [&] {
        return rw::to_path(boxes.back().text.section(QStringLiteral("結果："), -1));
    };

    press_review(backups, results);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(review(0), QStringLiteral("登録済み"));
    QCOMPARE(review(1), QStringLiteral("登録済み"));
    // Told apart from 未登録: nobody has to act on a person who belongs to another terminal.
    QCOMPARE(review(2), QStringLiteral("照合した端末の対象外"));
    // With nobody missing there is no import file at all, not one with a header and no rows.
    QCOMPARE(entries(box_folder()), (QStringList{QStringLiteral("review.csv"), QStringLiteral("review.html")}));

    // Choosing なし is index 0, as the next line checks. No activated signal is sent here, unlike
    // for the picture column: the index alone is enough for the next review.
    column->setCurrentIndex(column->findText(QStringLiteral("なし")));
    QCOMPARE(column->currentIndex(), 0);
    press_review(backups, results);
    QCOMPARE(boxes.size(), 2);
    // The same row and the same backup as before. Only the choice of column has changed, so 3001
    // now counts as missing on 端末A.
    QCOMPARE(review(2), QStringLiteral("未登録：端末A"));
    const fs::path second = box_folder();
    // The second review gets a folder of its own, even directly after the first, whose results are
    // kept.
    QCOMPARE(entries(results).size(), 2);
    QCOMPARE(entries(second), (QStringList{QStringLiteral("import-端末A.csv"), QStringLiteral("review.csv"),
                                           QStringLiteral("review.html")}));
    const roster::RosterTable imported =
        roster::parse_roster(read_file(second / brinmoor::utf8_path("import-端末A.csv")));
    // 3001 is the only one missing, and is written although the roster gives no picture for them.
    QCOMPARE(imported.rows.size(), std::size_t(1));
    QCOMPARE(text(imported.rows[0].cells.front()), QStringLiteral("3001"));
}

// The window needs a full QApplication, unlike the review job's cases, which do without one.
QTEST_MAIN(RosterWindowTest)
#include "roster_window_test.moc"
