#pragma once
// The one-line field of the address panel: 30 average characters wide, and it
// reports focus changes so the panel can re-run its address check on them.

#include <QLineEdit>
#include <QPointer>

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

    // Keeps back the focus changes that the panel causes itself (the focus
    // leaving a button it disables, a message box taking the window's
    // activation) from construction to destruction.
    class FocusHold {
    public:
        explicit FocusHold(AddressField& field);
        ~FocusHold();
        FocusHold(const FocusHold&) = delete;
        FocusHold& operator=(const FocusHold&) = delete;

        // Tells the hold that a modal box was shown and closed during it. If the
        // window is still inactive when the hold ends, the window system has yet
        // to hand the activation back: the focus that returns with it belongs to
        // the box and is kept back too, unless another focus change comes first.
        void box_closed();

    private:
        // The hold may outlive the field when the window goes mid-export.
        QPointer<AddressField> field_;
        bool box_closed_ = false;
    };

signals:
    // Emitted after the field has gained or lost the keyboard focus, except
    // while a FocusHold keeps it back.
    void focus_changed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int holds_ = 0;
    bool awaiting_activation_ = false;
};

}  // namespace brinmoor
