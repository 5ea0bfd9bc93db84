/*
 * Runs the panel as a set of background jobs and the handlers that show what they bring. Opening a
 * file, choosing a picture column or changing a limit leads to start_check, whose result
 * show_checked puts into roster_, the table, the lists and the column boxes. Conversions and
 * reviews then take roster_ together with the options read from the widgets at that moment. busy_
 * is true from open_progress to close_progress, and checks, conversions and reviews asked for
 * meanwhile are turned away. Handlers are connected before a task starts, and a job's result is
 * read in its finished handler.
 */
#include "rosterui/add.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "review/review_report.h"
#include "roster/roster_report.h"
#include "rosterui/path_text.h"
#include "rosterui/preview_maker.h"
#include "rosterui/roster_model.h"
#include "rosterui/scrolled_listbox.h"

namespace brinmoor::roster_window {

namespace fs = std::filesystem;

namespace {

// How long the limits rest before the roster is checked again with them, so
// that typing a number checks once.
constexpr int recheck_delay_ms = 400;
// How long a conversion runs before its progress window opens.
constexpr int progress_delay_ms = 500;
// How long scrolling rests before the rows in view get their previews.
constexpr int preview_delay_ms = 30;
// Stands where the roster's path goes until show_checked puts one there.
const QString no_roster_text =
    QStringLiteral("名簿ファイル（CSV）を開くか、このウィンドウにドロップしてください。");

// The roster and review functions give UTF-8 in std::string, the widgets take QString.
QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A value outside minimum to maximum is pulled to the nearer end by the spin box.
QSpinBox* make_limit(QWidget* parent, const char* name, int minimum, int maximum, int value,
                     const QString& suffix) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The range comes before the value: a new spin box holds 0 to 99, so 1024 set first would be
    // cut to 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setAccelerated(true);
    return box;
}

// The tip spells the shortcut out by hand, so tip and key have to change together. Setting a
// button's text replaces its shortcut, so a later change of the label needs setShortcut again.
QPushButton* make_button(QWidget* parent, const char* name, const QString& label,
                         QKeySequence::StandardKey key, const QString& tip) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The keys an office's Windows programs open and save with.
    button->setShortcut(key);
    button->setToolTip(tip);
    return button;
}

// The view does not own the model. bind connects to the selection model that setModel creates
// here, so giving the table another model later would leave that connection on the old one.
QTableView* make_table(QWidget* parent, RosterModel* model) {
    auto* table = new QTableView(parent);
    table->setObjectName(QStringLiteral("roster_table"));
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setIconSize(QSize(RosterModel::thumbnail_side, RosterModel::thumbnail_side));
    // Row heights are fixed, so they do not depend on which previews have arrived; the 6 pixels
    // leave room around the icon.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(RosterModel::thumbnail_side + 6);
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The widths the model's columns take once a roster is shown: the preview's,
// and a status with two reasons whole.
void size_columns(QTableView* table) {
    // A made-up row, so that the width follows the wording status_text gives, in the table's own
    // font, and not a number that a changed text would outgrow.
    roster::RowResult two_reasons;
    two_reasons.state = roster::RowState::Adjusted;
    two_reasons.adjustments.scaled = two_reasons.adjustments.shrunk = true;
    table->setColumnWidth(RosterModel::thumbnail_column, RosterModel::thumbnail_side + 12);
    table->setColumnWidth(RosterModel::status_column,
                          table->fontMetrics().horizontalAdvance(
                              text(roster::status_text(two_reasons))) + 16);
}

}  // namespace

// Members are initialised in the order the class declares them, and model_ has to stay before
// table_, which is built from it. The limits' starting values come from a default ConvertOptions,
// so they are set in one place. The preview callback uses model_, a child of this widget:
// previews_ is destroyed with the members, before QWidget deletes its children.
Add::Add(QWidget* parent, Dialogs dialogs)
    : QWidget(parent),
      dialogs_(std::move(dialogs)),
      open_button_(make_button(this, "open_button", QStringLiteral("名簿を開く…"), QKeySequence::Open,
                               QStringLiteral("名簿を開く (Ctrl+O)"))),
      roster_label_(new QLabel(no_roster_text, this)),
      encoding_label_(new QLabel(this)),
      column_box_(new QComboBox(this)),
      terminal_box_(new QComboBox(this)),
      side_box_(make_limit(this, "max_side", 64, 8192, roster::ConvertOptions{}.limits.max_side,
                           QStringLiteral(" px"))),
      kb_box_(make_limit(this, "max_kb", 16, int(picture::max_picture_bytes / 1024),
                         int(roster::ConvertOptions{}.limits.max_bytes / 1024), QStringLiteral(" KB"))),
      save_button_(make_button(this, "save_button", QStringLiteral("変換して保存…"), QKeySequence::Save,
                               QStringLiteral("変換して保存 (Ctrl+S)"))),
      review_button_(new QPushButton(QStringLiteral("端末と照合…"), this)),
      page_button_(new QPushButton(QStringLiteral("照合結果を開く"), this)),
      model_(new RosterModel(this)),
      table_(make_table(this, model_)),
      problems_label_(new QLabel(text(roster::problems_title(0)), this)),
      listbox_(new ScrolledListbox(this)),
      row_detail_(new QLabel(this)),
      status_(new QLabel(this)),
      check_bar_(new QProgressBar(this)),
      recheck_timer_(new QTimer(this)),
      preview_timer_(new QTimer(this)),
      previews_(std::make_unique<PreviewMaker>(
          RosterModel::thumbnail_side,
          [this](const fs::path& file, const QImage& image) { model_->set_preview(file, image); })) {
    // Connections are made last, so nothing done while building the panel reaches a handler.
    lay_out();
    bind();
}

// The controls that need a roster start disabled, and set_settings_enabled turns them on once
// show_checked has one. The open button and the limits work from the start, and open_roster passes
// on limits set before any roster is open.
void Add::lay_out() {
    setObjectName(QStringLiteral("roster_panel"));
    roster_label_->setObjectName(QStringLiteral("roster_label"));
    roster_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    encoding_label_->setObjectName(QStringLiteral("encoding_label"));
    column_box_->setObjectName(QStringLiteral("picture_column"));
    column_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    column_box_->setEnabled(false);
    terminal_box_->setObjectName(QStringLiteral("terminal_column"));
    terminal_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    terminal_box_->setToolTip(
        QStringLiteral("名簿の行がどの端末のものかを示す列です。なしならどの行も全端末のものとして照合します"));
    terminal_box_->setEnabled(false);
    save_button_->setEnabled(false);
    review_button_->setObjectName(QStringLiteral("review_button"));
    review_button_->setToolTip(
        QStringLiteral("端末のバックアップ（またはエクスポートのフォルダー）と名簿を照合します"));
    review_button_->setEnabled(false);
    page_button_->setObjectName(QStringLiteral("review_page_button"));
    page_button_->setEnabled(false);
    problems_label_->setObjectName(QStringLiteral("problems_label"));
    listbox_->setObjectName(QStringLiteral("problem_list"));
    row_detail_->setObjectName(QStringLiteral("row_detail"));
    row_detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row_detail_->setWordWrap(true);
    row_detail_->setFrameShape(QFrame::StyledPanel);
    row_detail_->setMargin(4);
    status_->setObjectName(QStringLiteral("status_text"));
    check_bar_->setObjectName(QStringLiteral("check_progress"));
    check_bar_->setMaximumWidth(240);
    check_bar_->setTextVisible(false);
    check_bar_->hide();
    // Starting a running single-shot timer begins its wait anew, so a burst ends in one timeout:
    // changes at 0, 200 and 350 ms give one check at 750 ms.
    recheck_timer_->setSingleShot(true);
    recheck_timer_->setInterval(recheck_delay_ms);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(preview_delay_ms);

    auto* column_label = new QLabel(QStringLiteral("写真の列："), this);
    column_label->setBuddy(column_box_);
    auto* side_label = new QLabel(QStringLiteral("長辺の上限："), this);
    side_label->setBuddy(side_box_);
    auto* kb_label = new QLabel(QStringLiteral("容量の上限："), this);
    kb_label->setBuddy(kb_box_);
    auto* terminal_label = new QLabel(QStringLiteral("端末の列："), this);
    terminal_label->setBuddy(terminal_box_);

    // The rows are made without a parent; addLayout below hands them to the panel's layout, which
    // owns them from then on.
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(open_button_);
    file_row->addWidget(roster_label_);
    file_row->addSpacing(16);
    file_row->addWidget(encoding_label_);
    file_row->addStretch(1);
    auto* settings_row = new QHBoxLayout;
    settings_row->addWidget(column_label);
    settings_row->addWidget(column_box_);
    settings_row->addSpacing(16);
    settings_row->addWidget(side_label);
    settings_row->addWidget(side_box_);
    settings_row->addSpacing(16);
    settings_row->addWidget(kb_label);
    settings_row->addWidget(kb_box_);
    settings_row->addSpacing(16);
    settings_row->addWidget(terminal_label);
    settings_row->addWidget(terminal_box_);
    settings_row->addStretch(1);
    settings_row->addWidget(save_button_);
    settings_row->addWidget(review_button_);
    settings_row->addWidget(page_button_);
    auto* problems = new QWidget(this);
    auto* problems_layout = new QVBoxLayout(problems);
    problems_layout->setContentsMargins(0, 0, 0, 0);
    problems_layout->addWidget(problems_label_);
    problems_layout->addWidget(listbox_);
    problems_layout->addWidget(row_detail_);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    // The splitter becomes the parent of the table and the problems pane. They are still deleted
    // with the panel, as the splitter is its child.
    splitter->addWidget(table_);
    splitter->addWidget(problems);
    // Spare height goes three parts to the table and one to the problems, and neither pane can be
    // dragged shut.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(status_, 1);
    status_row->addWidget(check_bar_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addLayout(settings_row);
    layout->addWidget(splitter, 1);
    layout->addLayout(status_row);
}

void Add::bind() {
    // The dialog starts in the folder of the roster shown, or is given an empty folder when there
    // is none. An empty answer means that nothing was chosen.
    const auto open_click = [this] {
        const QString folder = roster_ ? to_qstring(roster_->folder()) : QString();
        const QString chosen = dialogs_.choose_roster(window(), folder);
        if (!chosen.isEmpty()) open_roster(to_path(chosen));
    };
    connect(open_button_, &QPushButton::clicked, this, open_click);
    connect(save_button_, &QPushButton::clicked, this, [this] { write_roster(); });
    connect(review_button_, &QPushButton::clicked, this, [this] { review_terminals(); });
    // The page is read at the click, so the button opens that of the latest review.
    connect(page_button_, &QPushButton::clicked, this,
            [this] { dialogs_.open_page(to_qstring(review_page_)); });
    // activated fires for the user's choice alone. currentIndexChanged would also fire while
    // fill_picture_columns refills the box after a check, and each check would start the next. The
    // terminal column has no handler, as start_review reads it when needed.
    connect(column_box_, &QComboBox::activated, this, [this] { check_again(); });
    // qOverload<> picks the start() that takes nothing; start(int) would take the new limit as the
    // timer's interval in milliseconds.
    connect(side_box_, &QSpinBox::valueChanged, recheck_timer_, qOverload<>(&QTimer::start));
    connect(kb_box_, &QSpinBox::valueChanged, recheck_timer_, qOverload<>(&QTimer::start));
    connect(recheck_timer_, &QTimer::timeout, this, [this] { check_again(); });
    // The rows in view change as the table scrolls or is resized.
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, preview_timer_,
            qOverload<>(&QTimer::start));
    connect(table_->verticalScrollBar(), &QScrollBar::rangeChanged, preview_timer_,
            qOverload<>(&QTimer::start));
    connect(preview_timer_, &QTimer::timeout, this, [this] { show_previews(); });
    // An invalid index, as when the selection model has no current row, gives row -1, which clears
    // the detail.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { show_row_detail(current.row()); });
    // The current item is null while the list is emptied. An item without a row number reads as 0,
    // and a number that row_of answers with a negative row selects nothing. selectRow also moves
    // the table's current row, so the handler above fills the detail.
    connect(listbox_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item == nullptr) return;
        const int row = model_->row_of(item->data(ScrolledListbox::row_number_role).toULongLong());
        if (row >= 0) table_->selectRow(row);
    });
}

// Called in the body, while the members and widgets that the jobs' handlers use still exist.
Add::~Add() { stop(); }

void Add::open_roster(const fs::path& file) {
    if (busy_) return;
    std::error_code ignored;
    // With an error_code, absolute gives an empty path instead of throwing; the path is then used
    // as it came.
    const fs::path absolute = fs::absolute(file, ignored);
    // A new roster starts from its own default picture column.
    roster::ConvertOptions options = chosen_options();
    options.picture_column.reset();
    // A null known roster marks this as a first reading; check_again passes roster_ in its place.
    start_check({absolute.empty() ? file : absolute, nullptr, options});
}

// Letting go of the job objects is what ends them. It may be called with nothing running: empty
// pointers stay empty, and progress_ is tested before use.
void Add::stop() {
    review_.reset();
    convert_.reset();
    check_.reset();
    previews_->want({});
    busy_ = false;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
}

void Add::start_check(CheckRequest request) {
    // A recheck still waiting would repeat this one, and an earlier check still running ends here,
    // so the latest request wins.
    recheck_timer_->stop();
    check_.reset();
    // Both are taken before the request is moved into the job, which leaves it without its
    // contents.
    const bool known = request.known != nullptr;
    const fs::path file = request.file;
    check_ = std::make_unique<CheckJob>(std::move(request), check_work);
    BackgroundTask& task = check_->task();
    const QString before = status_->text();
    status_->setText(known ? QStringLiteral("名簿を確認しています…")
                           : QStringLiteral("名簿を読んでいます…"));
    // A range of 0 to 0 makes the bar show activity without an amount, until the first progress
    // signal brings the total.
    check_bar_->setRange(0, 0);
    check_bar_->show();
    save_button_->setEnabled(false);
    connect(&task, &BackgroundTask::progress, check_bar_, [this](qint64 done, qint64 total) {
        // At least 1, because a roster without rows would set 0 to 0 again and turn the bar back
        // into the endless one.
        check_bar_->setRange(0, int(std::max<qint64>(total, 1)));
        check_bar_->setValue(int(done));
        status_->setText(QStringLiteral("名簿を確認しています（%1 / %2 行）").arg(done).arg(total));
    });
    connect(&task, &BackgroundTask::finished, this, [this, before, file] {
        check_bar_->hide();
        const BackgroundTask& ended = check_->task();
        if (ended.end() == BackgroundTask::End::Done) {
            // The result is taken out of the job, not just read as with the other jobs, because
            // the model keeps the rows.
            show_checked(check_->take_result());
        } else {
            // Failed or cancelled: the roster shown before stays, and saving comes back if there
            // is one. A cancelled check gets no box.
            status_->setText(before);
            save_button_->setEnabled(roster_ != nullptr);
            if (ended.end() == BackgroundTask::End::Failed) refuse_roster(file, ended.failure());
        }
        emit check_ended();
    });
    // Started after the connections, so that no signal of a short check is missed.
    task.start();
}

// checked is taken by value so that its rows can be moved into the model. The table goes there as
// an aliasing shared_ptr, which points at the table but keeps the whole roster alive with it.
void Add::show_checked(CheckResult checked) {
    // The roster shown, checked again: its pictures' previews stay.
    const bool same_files = roster_ == checked.roster;
    // Compared above, before this overwrites it, and by pointer, not by path: the same file read
    // into a new object counts as a new roster.
    roster_ = checked.roster;
    // The list, the count and the summary read the rows here, before show_roster moves them away.
    listbox_->show_problems(checked.rows);
    const auto failed = std::count_if(checked.rows.begin(), checked.rows.end(),
                                      [](const roster::RowResult& row) {
                                          // Adjusted rows are left out of the count.
                                          return row.state == roster::RowState::Failed;
                                      });
    problems_label_->setText(text(roster::problems_title(std::size_t(failed))));
    roster_label_->setText(to_qstring(roster_->file));
    encoding_label_->setText(QStringLiteral("文字コード：") +
                             text(roster::encoding_name(roster_->table.encoding)));
    status_->setText(text(roster::check_summary(checked.rows)));
    row_detail_->clear();
    fill_picture_columns(checked);
    // The model keeps the rows; the job holds none of them any more.
    model_->show_roster(std::shared_ptr<const roster::RosterTable>(roster_, &roster_->table),
                        std::move(checked.rows), same_files);
    // The review column stays visible after a recheck for as long as the model still holds a
    // review.
    table_->setColumnHidden(RosterModel::review_column, !model_->has_review());
    // Findings, review page and terminal entries belong to one roster. On a recheck they stay, and
    // with them the terminal column the user chose. The page is cleared before
    // set_settings_enabled, which disables its button by it.
    if (!same_files) {
        listbox_->show_findings({});
        review_page_.clear();
        fill_terminal_columns();
    }
    size_columns(table_);
    set_settings_enabled(true);
    // New rows need not move the scroll bar or change its range, so the timer is started by hand.
    preview_timer_->start();
}

// Name and reason go into a single arg call, which fills both places at once. With two calls in a
// row, a file named "a%2.csv" would have the reason put inside its name.
void Add::refuse_roster(const fs::path& file, const std::string& why) {
    // The reason in the text itself: it is what the user can act on.
    dialogs_.show_box(window(), {QMessageBox::Warning, QStringLiteral("名簿を開けません"),
                                 QStringLiteral("%1 を名簿として読めませんでした。\n\n%2")
                                     .arg(to_qstring(file.filename()), text(why)),
                                 {}});
}

// A limit can change while no roster is open; there is nothing to check then, and open_roster
// picks the value up later. Passing roster_ as the known roster lets show_checked recognise it and
// keep its previews and review.
void Add::check_again() {
    if (!roster_ || busy_) return;
    start_check({roster_->file, roster_, chosen_options()});
}

// The picture column's entries: every header name, then none; the one
// checked with selected. None cannot override a picture / 写真 column the
// header has, so it is offered only where the faces folder is the default.
void Add::fill_picture_columns(const CheckResult& checked) {
    column_box_->clear();
    for (const std::string& name : checked.roster->table.header)
        column_box_->addItem(text(name), text(name));
    // This entry carries no data, which is how chosen_options tells it from a header name and
    // leaves picture_column unset.
    column_box_->addItem(QStringLiteral("なし（faces フォルダーから）"));
    const int none = column_box_->count() - 1;
    if (checked.default_column) {
        // A combo box has a QStandardItemModel of its own unless it is given another, and an entry
        // can be disabled only through that model. The cast gives null for any other kind, and the
        // entry then stays enabled.
        auto* entries = qobject_cast<QStandardItemModel*>(column_box_->model());
        if (QStandardItem* entry = entries ? entries->item(none) : nullptr) {
            entry->setEnabled(false);
            entry->setToolTip(QStringLiteral("この名簿には写真の列（picture または 写真）があります。"));
        }
    }
    // The entries follow the header's order, so a column's index is also its entry's index. With
    // three header names, none is entry 3.
    column_box_->setCurrentIndex(checked.column ? int(*checked.column) : none);
}

// なし, then every header name; the column named 端末 chosen where the roster
// has one, as rosters that list a row's terminals name it.
void Add::fill_terminal_columns() {
    terminal_box_->clear();
    terminal_box_->addItem(QStringLiteral("なし"));
    for (const std::string& name : roster_->table.header) terminal_box_->addItem(text(name), text(name));
    // The search goes through the entries' data, so the first entry, which has none, cannot match.
    // For the header 番号, 氏名, 端末 it gives 3, one more than the column's index; without such a
    // column it gives -1 and entry 0 is chosen.
    const int named = terminal_box_->findData(QStringLiteral("端末"));
    terminal_box_->setCurrentIndex(named >= 0 ? named : 0);
}

// The dialog is offered the path that default_output derives from the roster's file. An empty
// answer starts nothing.
void Add::write_roster() {
    if (!roster_ || busy_) return;
    const QString chosen =
        dialogs_.choose_output(window(), to_qstring(roster::default_output(roster_->file)));
    if (!chosen.isEmpty()) start_conversion(to_path(chosen));
}

// The request shares ownership of the roster and takes the options as they are now. The output
// path is captured by value, because the finished handler runs after this function has returned.
void Add::start_conversion(const fs::path& output) {
    convert_ = std::make_unique<ConvertJob>(ConvertRequest{roster_, output, chosen_options()},
                                            convert_work);
    BackgroundTask& task = convert_->task();
    status_->setText(QStringLiteral("変換しています…"));

    open_progress(task, "convert_progress", QStringLiteral("変換中"),
                  QStringLiteral("名簿を変換しています（%1 / %2 行）"), roster_->table.rows.size());
    connect(&task, &BackgroundTask::finished, this, [this, output] {
        const BackgroundTask& ended = convert_->task();
        // Before the boxes, so that the progress window is gone when one opens and the settings
        // are back afterwards.
        close_progress();
        if (ended.end() == BackgroundTask::End::Done) {
            show_written(convert_->result());
        } else if (ended.end() == BackgroundTask::End::Failed) {
            status_->setText(QStringLiteral("変換できませんでした。"));
            dialogs_.show_box(
                window(), {QMessageBox::Warning, QStringLiteral("変換失敗"),
                           QStringLiteral("%1 に書き出せませんでした。出力ファイルは変更されていません。")
                               .arg(to_qstring(output.filename())),
                           text(ended.failure())});
        } else {
            // The user asked for this end, so the status line is enough and no box opens.
            status_->setText(QStringLiteral("変換を中止しました。出力ファイルは変更されていません。"));
        }
        emit conversion_ended();
    });
    task.start();
}

// Shared by conversions and reviews. The caller has created the job but not started it, and has to
// call close_progress when the task ends, since nothing here does. counting needs %1 for done and
// %2 for total.
void Add::open_progress(BackgroundTask& task, const char* name, const QString& title,
                        const QString& counting, std::size_t total) {
    busy_ = true;
    // A recheck still waiting is dropped; the job has already taken its limits from the boxes.
    recheck_timer_->stop();
    set_settings_enabled(false);
    // A review passes 0, as its total comes with the first progress signal. The range is then 0 to
    // 1, because 0 to 0 would show an endless bar.
    const int steps = int(std::max<std::size_t>(total, 1));
    progress_ = new QProgressDialog(counting.arg(0).arg(total), QStringLiteral("中止"), 0, steps, window());
    QProgressDialog* progress = progress_;
    progress->setObjectName(QString::fromLatin1(name));
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::WindowModal);
    // Left on, these would reset and close the window as soon as the value reached the maximum,
    // while the task may still be finishing.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(progress_delay_ms);
    progress->setValue(0);
    // With the task as receiver, the connection goes when the task does, so the reference held
    // here cannot outlive it. cancel is a request: busy_ and the disabled settings last until the
    // finished handler calls close_progress.
    connect(progress, &QProgressDialog::canceled, &task, [this, progress, &task] {
        progress->setLabelText(QStringLiteral("中止しています…"));
        status_->setText(QStringLiteral("中止しています…"));
        task.cancel();
    });
    connect(&task, &BackgroundTask::progress, progress, [progress, counting](qint64 done, qint64 all) {
        // Progress sent before the task noticed the cancel would otherwise overwrite the text that
        // says it is stopping.
        if (progress->wasCanceled()) return;
        progress->setMaximum(int(std::max<qint64>(all, 1)));
        progress->setValue(int(done));
        progress->setLabelText(counting.arg(done).arg(all));
    });
}

// The window is hidden at once but deleted later. setValue on a modal progress dialog processes
// events, so a finished signal may arrive inside the progress handler, which still uses the window
// when it goes on.
void Add::close_progress() {
    busy_ = false;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
    set_settings_enabled(true);
}

// Here the title counts all the problems listed, whereas show_checked counts Failed rows alone.
// The box's details repeat the list one line per row, and stay empty without problems.
void Add::show_written(const ConvertResult& written) {
    const roster::ConvertSummary& summary = written.summary;
    model_->mark_problems(summary.problems);
    listbox_->show_problems(summary.problems);
    problems_label_->setText(text(roster::problems_title(summary.problems.size())));
    const QString said = text(roster::written_summary(written.output, summary));
    status_->setText(said);
    QStringList lines;
    for (const roster::RowResult& row : summary.problems) lines.append(text(roster::problem_line(row)));
    dialogs_.show_box(window(), {QMessageBox::Information, QStringLiteral("変換完了"),
                                 said + QStringLiteral("\n\n") + text(roster::written_advice(summary)),
                                 lines.join(QLatin1Char('\n'))});
}

// Both dialogs start in the roster's folder, and leaving either one without a choice starts
// nothing.
void Add::review_terminals() {
    if (!roster_ || busy_) return;
    const QString start = to_qstring(roster_->folder());
    const QString backups =
        dialogs_.choose_folder(window(), QStringLiteral("バックアップのフォルダーを選ぶ"), start);
    if (backups.isEmpty()) return;
    const QString results =
        dialogs_.choose_folder(window(), QStringLiteral("照合の結果を保存するフォルダーを選ぶ"), start);
    if (results.isEmpty()) return;
    start_review(to_path(backups), to_path(results));
}

void Add::start_review(const fs::path& backups, const fs::path& results) {
    // The entry なし has no data, so the column stays unset and the rows count for all terminals.
    std::optional<std::string> terminal_column;
    if (const QVariant name = terminal_box_->currentData(); name.isValid())
        terminal_column = name.toString().toStdString();
    review_ = std::make_unique<ReviewJob>(
        ReviewRequest{roster_, backups, results, chosen_options(), std::move(terminal_column)},
        review_work);
    BackgroundTask& task = review_->task();
    status_->setText(text(review::reviewing_status()));
    open_progress(task, "review_progress", QStringLiteral("照合中"),
                  QStringLiteral("端末と照合しています（%1 / %2）"), 0);
    connect(&task, &BackgroundTask::finished, this, [this] {
        const BackgroundTask& ended = review_->task();
        close_progress();
        if (ended.end() == BackgroundTask::End::Done) {
            show_reviewed(review_->result());
        } else if (ended.end() == BackgroundTask::End::Failed) {
            status_->setText(text(review::failed_status()));
            dialogs_.show_box(window(), {QMessageBox::Warning, text(review::failed_box_title()),
                                         text(review::failed_box_text()), text(ended.failure())});
        } else {
            status_->setText(text(review::cancelled_status()));
        }
        emit review_ended();
    });
    task.start();
}

// Rows are matched by their index in the roster's table, so roster_ has to be the roster that was
// reviewed.
void Add::show_reviewed(const ReviewResult& reviewed) {
    const review::Review& found = reviewed.review;
    const std::size_t rows = roster_->table.rows.size();
    const auto missing = review::missing_by_row(found, rows);
    std::vector<bool> lacking(rows);
    // A row is marked where its list of missing entries is not empty: lists of 0, 2 and 0 entries
    // give false, true, false.
    for (std::size_t i = 0; i < rows; ++i) lacking[i] = !missing[i].empty();
    model_->show_review(review::row_review_texts(found, roster_->table), std::move(lacking));
    table_->setColumnHidden(RosterModel::review_column, false);

    // The registrations that no row of the roster is, each on a line.
    QStringList leavers;
    for (const auto& [terminal, finding] : review::not_on_roster(found))
        leavers.append(text(review::not_on_roster_line(terminal, finding)));
    listbox_->show_findings(leavers);
    // Counted from the model, since show_checked moved the rows there and the panel keeps no copy.
    std::size_t failed = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->result(row).state == roster::RowState::Failed) ++failed;
    problems_label_->setText(text(review::review_problems_title(failed, std::size_t(leavers.size()))));

    // close_progress ran before this and set the button by the earlier page, so it is enabled here
    // by hand.
    review_page_ = reviewed.written.page;
    page_button_->setEnabled(true);
    status_->setText(text(review::reviewed_status(found)));
    QStringList files;
    for (const review::WrittenReview::Import& import : reviewed.written.imports)
        files.append(text(roster::written_summary(import.file, import.summary)));
    dialogs_.show_box(window(), {QMessageBox::Information, text(review::reviewed_box_title()),
                                 text(review::reviewed_box_text(found, reviewed.written.folder)),
                                 files.join(QLatin1Char('\n'))});
}

void Add::show_previews() {
    const int rows = model_->rowCount();
    if (rows == 0) return;
    // rowAt gives -1 where no row lies. At the top that becomes row 0; at the bottom it means that
    // the rows end above the edge of the view, so the last row is taken.
    const int first = std::max(table_->rowAt(0), 0);
    int last = table_->rowAt(table_->viewport()->height() - 1);
    if (last < 0) last = rows - 1;
    // With rows 20 to 29 in view a page is 10, and the order is 20 to 29, 30 to 39, 10 to 19. Near
    // the ends the ranges run outside the table, as -10 to -1 for a view starting at row 0, and
    // previews_wanted has to accept that.
    const int page = last - first + 1;
    // The rows in view first, then the next page and the one before, so that
    // scrolling by a page finds its previews made.
    std::vector<fs::path> wanted = model_->previews_wanted(first, last);
    // A file that several rows name is asked for once, at its earliest place in the order.
    for (const auto& more : {model_->previews_wanted(last + 1, last + page),
                             model_->previews_wanted(first - page, first - 1)})
        for (const fs::path& file : more)
            if (std::find(wanted.begin(), wanted.end(), file) == wanted.end()) wanted.push_back(file);
    previews_->want(std::move(wanted));
}

// The second line is added only if detail_line has something to say, so that no blank line trails
// the text.
void Add::show_row_detail(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        row_detail_->clear();
        return;
    }
    const roster::RowResult& result = model_->result(row);
    QString shown = text(roster::problem_line(result));
    if (const std::string detail = roster::detail_line(result); !detail.empty())
        shown += QLatin1Char('\n') + text(detail);
    row_detail_->setText(shown);
}

// Reads the widgets afresh at each call. Before a roster is open the column box is empty and its
// data invalid, so picture_column stays unset, as it does for the entry なし.
roster::ConvertOptions Add::chosen_options() const {
    roster::ConvertOptions chosen;
    if (const QVariant name = column_box_->currentData(); name.isValid())
        chosen.picture_column = name.toString().toStdString();
    chosen.limits.max_side = side_box_->value();
    // The box counts units of 1024 bytes, so 200 becomes 204800. The value is widened first, and
    // the product is computed as size_t, not int.
    chosen.limits.max_bytes = std::size_t(kb_box_->value()) * 1024;
    return chosen;
}

// Enabling is a request that roster_ and review_page_ can still refuse, so callers set those
// first. The open button and the limits follow enabled alone.
void Add::set_settings_enabled(bool enabled) {
    open_button_->setEnabled(enabled);
    column_box_->setEnabled(enabled && roster_ != nullptr);
    terminal_box_->setEnabled(enabled && roster_ != nullptr);
    side_box_->setEnabled(enabled);
    kb_box_->setEnabled(enabled);
    save_button_->setEnabled(enabled && roster_ != nullptr);
    review_button_->setEnabled(enabled && roster_ != nullptr);
    page_button_->setEnabled(enabled && !review_page_.empty());
}

}  // namespace brinmoor::roster_window
