#pragma once
// The terminal address panel: the address field with its hint, and the export
// button, which the address check keeps enabled only while the field's text
// begins with a dotted IPv4 address. A press on the button downloads the
// terminal's registrations into the working directory.

#include <QWidget>
#include <functional>

#include "registry_api.h"

class QString;

namespace brinmoor {

// Shows a modal information box over parent and returns once it is closed.
using ShowMessage = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// The production box: QMessageBox::information with its single OK button.
void show_information_box(QWidget* parent, const QString& title, const QString& text);

class Add : public QWidget {
    Q_OBJECT
public:
    // Builds both bands inside parent (the window's panel area), compiles the
    // address pattern and binds the address check and the export to the field and
    // the button. Starts with an empty field and a disabled button. The export
    // makes its requests through calls and shows its outcome with show_message.
    Add(QWidget* parent, RegistryCalls calls, ShowMessage show_message);
};

}  // namespace brinmoor
