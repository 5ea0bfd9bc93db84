#pragma once
// The terminal address panel: the address field with its hint, and the export
// button, which the address check keeps enabled only while the field's text
// begins with a dotted IPv4 address. A press on the button downloads the
// terminal's registrations into the working directory on a worker thread,
// while the window stays alive and a progress window opens for a long export.

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

#include "core/export/registry_api.h"

namespace brinmoor {

// A modal box: an information box with a title and a text, or a warning with
// a detailed text as well.
struct BoxMessage {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QString detail;  // empty: none
};

// Shows a modal box over parent and returns once it is closed.
using ShowMessage = std::function<void(QWidget* parent, const BoxMessage& box)>;

// The production box: a QMessageBox with its single OK button.
void show_message_box(QWidget* parent, const BoxMessage& box);

// How long an export runs before its progress window opens.
inline constexpr std::chrono::milliseconds progress_delay{500};

class Add : public QWidget {
    Q_OBJECT
public:
    // Builds both bands inside parent (the window's panel area), and binds the
    // address check and the export to the field and the button. Starts with an
    // empty field and a disabled button. The export makes its requests through
    // calls and shows its outcome with show_message.
    Add(QWidget* parent, RegistryCalls calls, ShowMessage show_message);

signals:
    // An export has ended and the panel is back to taking input: its box, if
    // any, was closed and the field and button are set.
    void export_ended();
};

}  // namespace brinmoor
