#pragma once
// Holds a main window while an export runs in the background: the window takes
// no input (no edit, no press, no menu) and shows the busy cursor, and a close
// of the window is kept back and reported instead, so the program never ends
// under a running export. Windows of its own (a progress window, a box) are
// not held.

#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <utility>

class QWidget;

namespace brinmoor {

class WindowHold : public QObject {
    Q_OBJECT
public:
    explicit WindowHold(QWidget* window);
    // Gives the window its input and cursors back.
    ~WindowHold() override;
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;

    // Whether a close of the window was kept back.
    [[nodiscard]] bool close_requested() const { return close_requested_; }

signals:
    // The window system or the user asked to close the window while held.
    void close_kept_back();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    // Widgets of the window that had a cursor of their own, with it.
    QList<std::pair<QPointer<QWidget>, QCursor>> own_cursors_;
    bool close_requested_ = false;
};

}  // namespace brinmoor
