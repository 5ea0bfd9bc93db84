/*
 * Blocks one window for as long as the object lives: the constructor changes the cursors and puts
 * an event filter on the application, and the destructor undoes both. The filter passes events of
 * other windows, swallows input to the held one and turns its close into a signal. Paint and timer
 * events still get through, so the window keeps redrawing.
 */
#include "lib/window_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace brinmoor {

namespace {

bool is_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

WindowHold::WindowHold(QWidget* window) : window_(window) {
    // The window's own widgets only: the busy cursor must not reach the
    // progress window, whose button has to look clickable.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // findChildren also returns dialogs parented to the window, which the first test drops.
        // Widgets without a cursor of their own inherit the window's and need no saving.
        if (w->window() != window || !w->testAttribute(Qt::WA_SetCursor)) continue;
        own_cursors_.append({w, w->cursor()});
        w->setCursor(Qt::WaitCursor);
    }
    window->setCursor(Qt::WaitCursor);
    QCoreApplication::instance()->installEventFilter(this);
}

WindowHold::~WindowHold() {
    QCoreApplication::instance()->removeEventFilter(this);
    // Null when the window was destroyed during the hold; the saved widgets are guarded in the
    // same way below.
    if (!window_) return;
    window_->unsetCursor();
    for (const auto& [w, cursor] : own_cursors_)
        if (w) w->setCursor(cursor);
}

bool WindowHold::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || !watched->isWidgetType()) return false;
    QWidget* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    if (event->type() == QEvent::Close && widget == window_) {
        // Swallowing the event is not enough: a close event starts out accepted, and Qt would go
        // on to hide the window.
        event->ignore();
        // Repeated closes are all kept back, but only the first one is reported.
        if (!close_requested_) {
            close_requested_ = true;
            emit close_kept_back();
        }
        return true;
    }
    return is_input(event->type());
}

}  // namespace brinmoor
