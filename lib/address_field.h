#pragma once
// The one-line field of the address panel: 30 average characters wide, and it
// reports focus changes so the panel can re-run its address check on them.

#include <QLineEdit>

class QFocusEvent;

namespace brinmoor {

class AddressField : public QLineEdit {
    Q_OBJECT
public:
    // An empty field without a length limit; no validator, so no edit is refused.
    explicit AddressField(QWidget* parent);

    // Room for 30 average characters of the field's font, plus the style's frame.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Emitted after the field has gained or lost the keyboard focus.
    void focus_changed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace brinmoor
