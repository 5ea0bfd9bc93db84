#pragma once
// The roster converter's panel: opening a roster, its rows in a table with
// thumbnails and statuses, its problems in a list, the picture column and the
// two fitting limits, and the conversion into an import file. Reading,
// checking, thumbnails and converting run on worker threads; the panel keeps
// answering throughout.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "roster/roster_table.h"
#include "rosterui/background_task.h"
#include "rosterui/dialogs.h"

class QProgressDialog;

namespace brinmoor::roster_window {

class Add : public QWidget {
    Q_OBJECT
public:
    // Builds the panel inside parent with no roster open, and binds its
    // buttons, picture column and limits. Boxes and file dialogs go through
    // dialogs.
    Add(QWidget* parent, Dialogs dialogs);
    // Cancels and joins whatever still runs.
    ~Add() override;
    Add(const Add&) = delete;
    Add& operator=(const Add&) = delete;

    // Reads and checks the roster in `file` in the background, then shows it;
    // a roster that cannot be read gets a warning box and the one shown
    // before stays. Ignored while a conversion runs.
    void open_roster(const std::filesystem::path& file);

    // Whether a conversion runs.
    [[nodiscard]] bool converting() const { return converting_; }

    // Cancels every worker and waits for them; the panel shows what it had.
    void stop();

signals:
    // A roster was read and checked and is shown, or was refused and its box closed.
    void check_ended();
    // A conversion ended, cancelled or not, and its box, if any, was closed.
    void conversion_ended();

private:
    std::function<void(const std::filesystem::path&)> open_;
    std::unique_ptr<BackgroundTask> check_;
    std::unique_ptr<BackgroundTask> thumbnails_;
    std::unique_ptr<BackgroundTask> convert_;
    QPointer<QProgressDialog> progress_;
    bool converting_ = false;
    // The roster shown: its file, absolute, and its table as read.
    std::filesystem::path roster_file_;
    std::shared_ptr<const roster::RosterTable> table_;
};

}  // namespace brinmoor::roster_window
