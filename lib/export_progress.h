#pragma once
// The window that shows a running export: a text line, a progress bar and the
// button "中止". Closing it, or pressing Escape, asks for a cancel too.

#include <QDialog>
#include <chrono>
#include <functional>

#include "lib/export_run.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace brinmoor {

class ExportProgress : public QDialog {
    Q_OBJECT
public:
    // Titled "書き出し中", modal to parent's window once shown, waiting for the
    // person list: its text says so and the bar is busy.
    explicit ExportProgress(QWidget* parent);

    // How often a followed export's count is read: the screen's pace, not
    // the network's, however fast persons are done.
    static constexpr std::chrono::milliseconds read_interval{100};

    // Reads the export's count with read every read_interval from now on,
    // and shows it whenever it changed.
    void follow(std::function<ExportCount()> read);
    // The export has ended: stops reading and shows its last count, so that
    // the window never closes on a count short of it.
    void show_last(const ExportCount& count);

signals:
    // The user asked to stop the export; emitted once.
    void cancel_requested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void request_cancel();
    // Shows count when it differs from what is shown.
    void show_count(const ExportCount& count);

    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer* reader_;
    std::function<ExportCount()> read_;
    ExportCount shown_;
    bool cancelling_ = false;
};

}  // namespace brinmoor
