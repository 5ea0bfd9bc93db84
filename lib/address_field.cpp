/*
 * Provides a fixed-size line edit that announces focus changes unless a hold keeps them back.
 * Holds are counted on the field, so overlapping ones silence it until the last has ended. That
 * last hold may leave a flag behind, which swallows one focus gain that comes with window
 * activation; the next focus event outside a hold clears the flag.
 */
#include "lib/address_field.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <limits>

namespace brinmoor {

namespace {
constexpr int width_in_characters = 30;
// QLineEdit keeps this much space between its frame and the text on each side.
constexpr int inner_horizontal_margin = 2;
}  // namespace

AddressField::AddressField(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(std::numeric_limits<int>::max());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AddressField::sizeHint() const {
    ensurePolished();
    const QSize standard = QLineEdit::sizeHint();
    const QMargins text = textMargins();
    // At 6 pixels per average character and no text margins this is 6 * 30 + 2 * 2 = 184 pixels;
    // the style then adds its frame.
    const int content = fontMetrics().averageCharWidth() * width_in_characters +
                        2 * inner_horizontal_margin + text.left() + text.right();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QSize framed =
        style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(content, 0), this);
    return {framed.width(), standard.height()};
}

QSize AddressField::minimumSizeHint() const { return sizeHint(); }

AddressField::FocusHold::FocusHold(AddressField& field) : field_(&field) { ++field.holds_; }

AddressField::FocusHold::~FocusHold() {
    if (!field_) return;
    // With two holds, ending the first takes the count from 2 to 1 and leaves the flag alone.
    if (--field_->holds_ == 0 && box_closed_)
        field_->awaiting_activation_ = !field_->window()->isActiveWindow();
}

void AddressField::FocusHold::box_closed() { box_closed_ = true; }

void AddressField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (holds_ > 0) return;
    const bool activation_returned =
        awaiting_activation_ && event->reason() == Qt::ActiveWindowFocusReason;
    awaiting_activation_ = false;
    if (!activation_returned) emit focus_changed();
}

void AddressField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (holds_ > 0) return;
    awaiting_activation_ = false;
    emit focus_changed();
}

}  // namespace brinmoor
