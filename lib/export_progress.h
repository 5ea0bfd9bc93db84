#pragma once
// The window that shows a running export: a text line, a progress bar and the
// button "中止". Closing it, or pressing Escape, asks for a cancel too.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brinmoor {

class ExportProgress : public QDialog {
    Q_OBJECT
public:
    // Titled "書き出し中", modal to parent's window once shown, waiting for the
    // person list: its text says so and the bar is busy.
    explicit ExportProgress(QWidget* parent);

    // The list is in: persons follow, none of them done yet.
    void set_persons(qint64 persons);
    // done of the persons are done.
    void set_done(qint64 done);

signals:
    // The user asked to stop the export; emitted once.
    void cancel_requested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void request_cancel();
    void show_count();

    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    qint64 persons_ = 0;
    qint64 done_ = 0;
    bool cancelling_ = false;
};

}  // namespace brinmoor
