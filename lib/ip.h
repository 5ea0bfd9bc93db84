#pragma once
// The terminal address panel: the address field with its hint, and the export
// button, which the address check keeps enabled only while the field's text
// begins with a dotted IPv4 address.

#include <QWidget>

namespace brinmoor {

class Add : public QWidget {
    Q_OBJECT
public:
    // Builds both bands inside parent (the window's panel area), compiles the
    // address pattern and binds the address check and the export to the field and
    // the button. Starts with an empty field and a disabled button.
    explicit Add(QWidget* parent);
};

}  // namespace brinmoor
