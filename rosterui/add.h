#pragma once
// The roster converter's panel: opening a roster, its rows in a table with
// previews and statuses, its problems in a list, the picture column and the
// two fitting limits, the conversion into an import file, and a review of
// the terminals' backups against the roster. Checking, converting and
// reviewing run as background jobs, the previews of the rows in view on a
// worker of their own; the panel keeps answering throughout.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "roster/roster.h"
#include "roster/roster_convert.h"
#include "rosterui/dialogs.h"
#include "rosterui/review_job.h"
#include "rosterui/roster_jobs.h"

class QComboBox;
class QLabel;
class QModelIndex;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace brinmoor::roster_window {

class PreviewMaker;
class RosterModel;
class ScrolledListbox;

class Add : public QWidget {
    Q_OBJECT
public:
    // Builds the panel inside parent with no roster open (lay_out), and
    // binds its buttons, columns and limits (bind). Boxes and file dialogs go
    // through dialogs.
    Add(QWidget* parent, Dialogs dialogs);
    // Cancels and joins whatever still runs.
    ~Add() override;
    Add(const Add&) = delete;
    Add& operator=(const Add&) = delete;

    // Opening a roster: reads and checks the roster in `file` in the
    // background, then shows it; a roster that cannot be read gets a warning
    // box and the one shown before stays. Ignored while a conversion runs.
    void open_roster(const std::filesystem::path& file);

    // Whether a conversion runs: the roster shown may not change meanwhile.
    [[nodiscard]] bool busy() const { return busy_; }

    // Cancels every worker and waits for them; the panel shows what it had.
    void stop();

signals:
    // A roster was read and checked and is shown, or was refused and its box closed.
    void check_ended();
    // A conversion ended, cancelled or not, and its box, if any, was closed.
    void conversion_ended();
    // A review ended, cancelled or not, and its box, if any, was closed.
    void review_ended();

private:
    // The widgets into their layouts; the connects with their handlers.
    void lay_out();
    void bind();
    // Checking: the job started, its result shown, or its refusal.
    void start_check(CheckRequest request);
    void show_checked(CheckResult checked);
    void refuse_roster(const std::filesystem::path& file, const std::string& why);
    // Choosing the picture column, or a limit: the roster shown checked again.
    void check_again();
    void fill_picture_columns(const CheckResult& checked);
    // The terminal column's entries for a roster newly shown.
    void fill_terminal_columns();
    // Writing: the output asked for, the job started, its result shown.
    void write_roster();
    void start_conversion(const std::filesystem::path& output);
    void show_written(const ConvertResult& written);
    // A job that holds the roster: the settings disabled, a progress window
    // (named `name`, `counting` taking done and total) with a cancel button
    // over `task`, and all of it undone at the end.
    void open_progress(BackgroundTask& task, const char* name, const QString& title,
                       const QString& counting, std::size_t total);
    void close_progress();
    // Reviewing: the backups and the folder for the results asked for, the
    // job started (scoped by the terminal column chosen), its findings shown
    // in the table and the list.
    void review_terminals();
    void start_review(const std::filesystem::path& backups, const std::filesystem::path& results);
    void show_reviewed(const ReviewResult& reviewed);
    // The previews of the rows in view, and a page on either side.
    void show_previews();
    // The detail of the row at `row` (its index in the table), or none.
    void show_row_detail(int row);

    [[nodiscard]] roster::ConvertOptions chosen_options() const;
    void set_settings_enabled(bool enabled);

    Dialogs dialogs_;
    QPushButton* open_button_;
    QLabel* roster_label_;
    QLabel* encoding_label_;
    QComboBox* column_box_;
    QComboBox* terminal_box_;
    QSpinBox* side_box_;
    QSpinBox* kb_box_;
    QPushButton* save_button_;
    QPushButton* review_button_;
    QPushButton* page_button_;
    RosterModel* model_;
    QTableView* table_;
    QLabel* problems_label_;
    ScrolledListbox* listbox_;
    QLabel* row_detail_;
    QLabel* status_;
    QProgressBar* check_bar_;
    QTimer* recheck_timer_;
    QTimer* preview_timer_;

    std::unique_ptr<CheckJob> check_;
    std::unique_ptr<ConvertJob> convert_;
    std::unique_ptr<ReviewJob> review_;
    std::unique_ptr<PreviewMaker> previews_;
    QPointer<QProgressDialog> progress_;
    bool busy_ = false;
    // The roster shown, its file absolute.
    std::shared_ptr<const roster::Roster> roster_;
    // The last review's page, empty before one.
    std::filesystem::path review_page_;
};

}  // namespace brinmoor::roster_window
