#include "rosterui/add.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "roster/picture_source.h"
#include "roster/roster_convert.h"
#include "rosterui/path_text.h"
#include "rosterui/roster_model.h"
#include "rosterui/row_preview.h"
#include "rosterui/row_status.h"
#include "rosterui/scrolled_listbox.h"

namespace brinmoor::roster_window {

namespace fs = std::filesystem;

namespace {

// How long the limits rest before the roster is checked again with them, so
// that typing a number checks once.
constexpr int recheck_delay_ms = 400;
// How long a conversion runs before its progress window opens.
constexpr int progress_delay_ms = 500;
const QString no_roster_text =
    QStringLiteral("名簿ファイル（CSV）を開くか、このウィンドウにドロップしてください。");

// What a check hands to the interface thread.
struct Checked {
    std::shared_ptr<const roster::RosterTable> table;
    std::vector<roster::RowResult> rows;
    std::optional<std::size_t> column;          // the one the check used
    std::optional<std::size_t> default_column;  // picture / 写真, when the header has one
};

QImage to_image(const PreviewPixels& pixels) {
    QImage image(pixels.width, pixels.height, QImage::Format_RGB888);
    const std::size_t line = std::size_t(pixels.width) * 3;
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(image.scanLine(y), pixels.rgb.data() + std::size_t(y) * line, line);
    return image;
}

QSpinBox* make_limit(QWidget* parent, const char* name, int minimum, int maximum, int value,
                     const QString& suffix) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setAccelerated(true);
    return box;
}

QString summary_text(const std::vector<roster::RowResult>& rows) {
    std::size_t ready = 0, adjusted = 0, failed = 0;
    for (const roster::RowResult& row : rows) {
        switch (row.state) {
            case roster::RowState::Ready: ++ready; break;
            case roster::RowState::Adjusted: ++adjusted; break;
            case roster::RowState::Failed: ++failed; break;
        }
    }
    return QStringLiteral("%1 行：写真あり %2、調整します %3、問題 %4")
        .arg(rows.size())
        .arg(ready)
        .arg(adjusted)
        .arg(failed);
}

QString problems_title(std::size_t count) {
    return count == 0 ? QStringLiteral("問題のある行：なし")
                      : QStringLiteral("問題のある行（%1 行）").arg(count);
}

}  // namespace

Add::Add(QWidget* parent, Dialogs dialogs) : QWidget(parent) {
    setObjectName(QStringLiteral("roster_panel"));

    auto* open_button = new QPushButton(QStringLiteral("名簿を開く…"), this);
    open_button->setObjectName(QStringLiteral("open_button"));
    // The keys an office's Windows programs open and save with.
    open_button->setShortcut(QKeySequence::Open);
    open_button->setToolTip(QStringLiteral("名簿を開く (Ctrl+O)"));
    auto* roster_label = new QLabel(no_roster_text, this);
    roster_label->setObjectName(QStringLiteral("roster_label"));
    roster_label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column_label = new QLabel(QStringLiteral("写真の列："), this);
    auto* column_box = new QComboBox(this);
    column_box->setObjectName(QStringLiteral("picture_column"));
    column_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    column_box->setEnabled(false);
    column_label->setBuddy(column_box);
    const roster::ConvertOptions defaults;
    auto* side_label = new QLabel(QStringLiteral("長辺の上限："), this);
    auto* side_box = make_limit(this, "max_side", 64, 8192, defaults.limits.max_side,
                                QStringLiteral(" px"));
    side_label->setBuddy(side_box);
    auto* kb_label = new QLabel(QStringLiteral("容量の上限："), this);
    auto* kb_box = make_limit(this, "max_kb", 16, int(picture::max_picture_bytes / 1024),
                              int(defaults.limits.max_bytes / 1024), QStringLiteral(" KB"));
    kb_label->setBuddy(kb_box);
    auto* save_button = new QPushButton(QStringLiteral("変換して保存…"), this);
    save_button->setObjectName(QStringLiteral("save_button"));
    save_button->setShortcut(QKeySequence::Save);
    save_button->setToolTip(QStringLiteral("変換して保存 (Ctrl+S)"));
    save_button->setEnabled(false);

    auto* model = new RosterModel(this);
    auto* table = new QTableView(this);
    table->setObjectName(QStringLiteral("roster_table"));
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setIconSize(QSize(RosterModel::thumbnail_side, RosterModel::thumbnail_side));
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(RosterModel::thumbnail_side + 6);
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // The widths the model's columns take once a roster is shown: the
    // thumbnail's, and a status with two reasons whole.
    const auto size_columns = [table] {
        table->setColumnWidth(RosterModel::thumbnail_column, RosterModel::thumbnail_side + 12);
        table->setColumnWidth(
            RosterModel::status_column,
            table->fontMetrics().horizontalAdvance(QStringLiteral("調整します（縮小します、容量を減らします）")) + 16);
    };

    auto* problems_label = new QLabel(problems_title(0), this);
    problems_label->setObjectName(QStringLiteral("problems_label"));
    auto* listbox = new ScrolledListbox(this);
    listbox->setObjectName(QStringLiteral("problem_list"));
    auto* problems = new QWidget(this);
    auto* problems_layout = new QVBoxLayout(problems);
    problems_layout->setContentsMargins(0, 0, 0, 0);
    problems_layout->addWidget(problems_label);
    problems_layout->addWidget(listbox);

    auto* status = new QLabel(this);
    status->setObjectName(QStringLiteral("status_text"));
    auto* check_bar = new QProgressBar(this);
    check_bar->setObjectName(QStringLiteral("check_progress"));
    check_bar->setMaximumWidth(240);
    check_bar->setTextVisible(false);
    check_bar->hide();
    auto* recheck_timer = new QTimer(this);
    recheck_timer->setSingleShot(true);
    recheck_timer->setInterval(recheck_delay_ms);

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(open_button);
    file_row->addWidget(roster_label, 1);
    auto* settings_row = new QHBoxLayout;
    settings_row->addWidget(column_label);
    settings_row->addWidget(column_box);
    settings_row->addSpacing(16);
    settings_row->addWidget(side_label);
    settings_row->addWidget(side_box);
    settings_row->addSpacing(16);
    settings_row->addWidget(kb_label);
    settings_row->addWidget(kb_box);
    settings_row->addStretch(1);
    settings_row->addWidget(save_button);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table);
    splitter->addWidget(problems);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(status, 1);
    status_row->addWidget(check_bar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addLayout(settings_row);
    layout->addWidget(splitter, 1);
    layout->addLayout(status_row);

    // The options the window's settings give; the picture column a header name or none.
    const auto options = [column_box, side_box, kb_box] {
        roster::ConvertOptions chosen;
        if (const QVariant name = column_box->currentData(); name.isValid())
            chosen.picture_column = name.toString().toStdString();
        chosen.limits.max_side = side_box->value();
        chosen.limits.max_bytes = std::size_t(kb_box->value()) * 1024;
        return chosen;
    };

    const auto set_settings_enabled = [=, this](bool enabled) {
        open_button->setEnabled(enabled);
        column_box->setEnabled(enabled && table_ != nullptr);
        side_box->setEnabled(enabled);
        kb_box->setEnabled(enabled);
        save_button->setEnabled(enabled && table_ != nullptr);
    };

    // The picture column's entries: every header name, then none; the one
    // checked with selected. None cannot override a picture / 写真 column the
    // header has, so it is offered only where the faces folder is the default.
    const auto fill_columns = [column_box](const Checked& checked) {
        column_box->clear();
        for (const std::string& name : checked.table->header)
            column_box->addItem(QString::fromStdString(name), QString::fromStdString(name));
        column_box->addItem(QStringLiteral("なし（faces フォルダーから）"));
        const int none = column_box->count() - 1;
        if (checked.default_column) {
            auto* entries = qobject_cast<QStandardItemModel*>(column_box->model());
            if (QStandardItem* entry = entries ? entries->item(none) : nullptr) {
                entry->setEnabled(false);
                entry->setToolTip(QStringLiteral("この名簿には写真の列（picture または 写真）があります。"));
            }
        }
        column_box->setCurrentIndex(checked.column ? int(*checked.column) : none);
    };

    const auto start_thumbnails = [this, model](const std::vector<roster::RowResult>& rows) {
        thumbnails_.reset();
        // Rows the check accepted only: a network path or a device is never opened.
        std::vector<std::pair<int, fs::path>> wanted;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].state != roster::RowState::Failed && !rows[i].picture.empty())
                wanted.emplace_back(int(i), rows[i].picture);
        thumbnails_ = std::make_unique<BackgroundTask>([wanted, model](BackgroundTask::Context& c) {
            // A picture shared by many rows is previewed once.
            std::map<fs::path, QImage> made;
            for (const auto& [row, file] : wanted) {
                throw_if_cancelled(c.cancel_token());
                auto found = made.find(file);
                if (found == made.end()) {
                    const auto pixels = row_preview(file, RosterModel::thumbnail_side);
                    found = made.emplace(file, pixels ? to_image(*pixels) : QImage()).first;
                }
                if (found->second.isNull()) continue;
                c.post([model, row = row, image = found->second] { model->set_thumbnail(row, image); });
            }
        });
        thumbnails_->start();
    };

    // Reads `file` (or takes the table already read) and checks it with
    // `chosen`, then shows it; the roster shown before stays until then.
    const auto start_check = [=, this, show_box = dialogs.show_box](
                                 const fs::path& file,
                                 std::shared_ptr<const roster::RosterTable> known,
                                 const roster::ConvertOptions& chosen) {
        recheck_timer->stop();
        thumbnails_.reset();
        check_.reset();
        auto checked = std::make_shared<Checked>();
        check_ = std::make_unique<BackgroundTask>(
            [checked, file, known, chosen](BackgroundTask::Context& c) {
                auto read = known ? known
                                  : std::make_shared<const roster::RosterTable>(roster::read_roster(file));
                checked->default_column = roster::picture_column(*read, std::nullopt);
                checked->column = roster::picture_column(*read, chosen.picture_column);
                checked->rows = roster::check_roster(
                    *read, file.parent_path(), chosen,
                    [&c](std::size_t done, std::size_t total) { return c.report(done, total); });
                throw_if_cancelled(c.cancel_token());
                checked->table = std::move(read);
            });
        const QString before = status->text();
        status->setText(known ? QStringLiteral("名簿を確認しています…")
                              : QStringLiteral("名簿を読んでいます…"));
        check_bar->setRange(0, 0);
        check_bar->show();
        save_button->setEnabled(false);
        connect(check_.get(), &BackgroundTask::progress, check_bar,
                [check_bar, status](qint64 done, qint64 total) {
                    check_bar->setRange(0, int(std::max<qint64>(total, 1)));
                    check_bar->setValue(int(done));
                    status->setText(QStringLiteral("名簿を確認しています（%1 / %2 行）").arg(done).arg(total));
                });
        connect(check_.get(), &BackgroundTask::finished, this, [=, this] {
            check_bar->hide();
            const BackgroundTask::End end = check_->end();
            if (end == BackgroundTask::End::Done) {
                roster_file_ = file;
                table_ = checked->table;
                model->show_roster(table_, checked->rows);
                size_columns();
                listbox->show_problems(checked->rows, file);
                std::size_t failed = 0;
                for (const roster::RowResult& row : checked->rows)
                    if (row.state == roster::RowState::Failed) ++failed;
                problems_label->setText(problems_title(failed));
                roster_label->setText(to_qstring(file));
                status->setText(summary_text(checked->rows));
                fill_columns(*checked);
                set_settings_enabled(true);
                start_thumbnails(checked->rows);
            } else {
                status->setText(before);
                save_button->setEnabled(table_ != nullptr);
                if (end == BackgroundTask::End::Failed) {
                    show_box(window(), {QMessageBox::Warning, QStringLiteral("名簿を開けません"),
                                        QStringLiteral("%1 を名簿として読めませんでした。")
                                            .arg(to_qstring(file.filename())),
                                        QString::fromStdString(check_->failure())});
                }
            }
            emit check_ended();
        });
        check_->start();
    };

    open_ = [this, start_check, options](const fs::path& file) {
        if (converting_) return;
        std::error_code ignored;
        const fs::path absolute = fs::absolute(file, ignored);
        // A new roster starts from its own default picture column.
        roster::ConvertOptions chosen = options();
        chosen.picture_column.reset();
        start_check(absolute.empty() ? file : absolute, nullptr, chosen);
    };

    const auto open_click = [this, choose_roster = dialogs.choose_roster] {
        const QString folder = roster_file_.empty() ? QString() : to_qstring(roster_file_.parent_path());
        const QString chosen = choose_roster(window(), folder);
        if (!chosen.isEmpty()) open_(to_path(chosen));
    };

    const auto recheck = [this, start_check, options] {
        if (!table_ || converting_) return;
        start_check(roster_file_, table_, options());
    };

    const auto save_click = [=, this, choose_output = dialogs.choose_output,
                             show_box = dialogs.show_box] {
        if (!table_ || converting_) return;
        const QString chosen =
            choose_output(window(), to_qstring(roster::default_output(roster_file_)));
        if (chosen.isEmpty()) return;
        const fs::path output = to_path(chosen);
        const fs::path file = roster_file_;
        const roster::ConvertOptions chosen_options = options();
        auto summary = std::make_shared<roster::ConvertSummary>();
        convert_ = std::make_unique<BackgroundTask>(
            [summary, table = table_, file, output, chosen_options](BackgroundTask::Context& c) {
                *summary = roster::convert_roster(
                    *table, file.parent_path(), file, output, chosen_options,
                    [&c](std::size_t done, std::size_t total) { return c.report(done, total); },
                    c.cancel_token());
            });
        converting_ = true;
        recheck_timer->stop();
        set_settings_enabled(false);
        status->setText(QStringLiteral("変換しています…"));

        const int rows = int(table_->rows.size());
        progress_ = new QProgressDialog(QStringLiteral("名簿を変換しています（0 / %1 行）").arg(rows),
                                        QStringLiteral("中止"), 0, std::max(rows, 1), window());
        QProgressDialog* progress = progress_;
        progress->setObjectName(QStringLiteral("convert_progress"));
        progress->setWindowTitle(QStringLiteral("変換中"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        progress->setMinimumDuration(progress_delay_ms);
        progress->setValue(0);
        connect(progress, &QProgressDialog::canceled, convert_.get(), [this, progress, status] {
            progress->setLabelText(QStringLiteral("中止しています…"));
            status->setText(QStringLiteral("中止しています…"));
            convert_->cancel();
        });
        connect(convert_.get(), &BackgroundTask::progress, progress,
                [progress](qint64 done, qint64 total) {
                    if (progress->wasCanceled()) return;
                    progress->setMaximum(int(std::max<qint64>(total, 1)));
                    progress->setValue(int(done));
                    progress->setLabelText(
                        QStringLiteral("名簿を変換しています（%1 / %2 行）").arg(done).arg(total));
                });
        connect(convert_.get(), &BackgroundTask::finished, this, [=, this] {
            const BackgroundTask::End end = convert_->end();
            const std::string failure = convert_->failure();
            converting_ = false;
            if (progress_) {
                progress_->hide();
                progress_->deleteLater();
            }
            set_settings_enabled(true);
            if (end == BackgroundTask::End::Done) {
                model->mark_problems(summary->problems);
                listbox->show_problems(summary->problems, file);
                problems_label->setText(problems_title(summary->problems.size()));
                status->setText(QStringLiteral("%1 に書き出しました。").arg(to_qstring(output)));
                QStringList lines;
                for (const roster::RowResult& row : summary->problems)
                    lines.append(QString::fromStdString(problem_line(row, file)));
                QString text = QStringLiteral("%1 に書き出しました。\n\n"
                                              "書き出した行：%2 行\n"
                                              "写真：%3 枚（うち調整したもの %4 枚）\n"
                                              "問題のある行：%5 行")
                                   .arg(to_qstring(output.filename()))
                                   .arg(summary->rows_written)
                                   .arg(summary->pictures)
                                   .arg(summary->adjusted)
                                   .arg(summary->problems.size());
                if (!summary->problems.empty())
                    text += QStringLiteral("（写真の列は空です。詳細を表示で一覧できます）");
                text += QStringLiteral("\n\nこのファイルを Excel で開いて保存しないでください。"
                                       "長いセルが切り詰められます。");
                show_box(window(), {QMessageBox::Information, QStringLiteral("変換完了"), text,
                                    lines.join(QLatin1Char('\n'))});
            } else if (end == BackgroundTask::End::Failed) {
                status->setText(QStringLiteral("変換できませんでした。"));
                show_box(window(),
                         {QMessageBox::Warning, QStringLiteral("変換失敗"),
                          QStringLiteral("%1 に書き出せませんでした。出力ファイルは変更されていません。")
                              .arg(to_qstring(output.filename())),
                          QString::fromStdString(failure)});
            } else {
                status->setText(QStringLiteral("変換を中止しました。出力ファイルは変更されていません。"));
            }
            emit conversion_ended();
        });
        convert_->start();
    };

    connect(open_button, &QPushButton::clicked, this, open_click);
    connect(save_button, &QPushButton::clicked, this, save_click);
    connect(column_box, &QComboBox::activated, this, recheck);
    connect(side_box, &QSpinBox::valueChanged, recheck_timer, qOverload<>(&QTimer::start));
    connect(kb_box, &QSpinBox::valueChanged, recheck_timer, qOverload<>(&QTimer::start));
    connect(recheck_timer, &QTimer::timeout, this, recheck);
}

Add::~Add() { stop(); }

void Add::open_roster(const fs::path& file) { open_(file); }

void Add::stop() {
    convert_.reset();
    thumbnails_.reset();
    check_.reset();
    converting_ = false;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
}

}  // namespace brinmoor::roster_window
