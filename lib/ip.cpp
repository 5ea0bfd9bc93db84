/*
 * Builds the address panel, a field with an example above an export button, and runs one export
 * per click. The button's state follows a check of the field's text, made when the text changes
 * and when the field reports a focus change. A click sets up the run, a hold on the window and a
 * progress window that appears only if the export outlasts a delay, and starts the worker last.
 * The finished signal takes these down first, then reports the outcome, and finally closes the
 * window if that was asked for meanwhile.
 */
#include "lib/ip.h"

#include <QApplication>
#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "core/export/address_check.h"
#include "core/export/export_report.h"
#include "core/export/failure_message.h"
#include "core/export/registration_export.h"
#include "lib/address_field.h"
#include "lib/export_progress.h"
#include "lib/export_run.h"
#include "lib/window_hold.h"

namespace brinmoor {

namespace {

constexpr int band_side_margin = 20;
constexpr int band_free_space = 20;
const QColor gray90(0xE5, 0xE5, 0xE5);

QFrame* make_band(QWidget* parent, const char* name) {
    auto* band = new QFrame(parent);
    band->setObjectName(QString::fromLatin1(name));
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, gray90);
    band->setPalette(palette);
    // A child widget does not fill its background by default; without this the palette colour set
    // above would not show.
    band->setAutoFillBackground(true);
    // The fixed height leaves spare height to the stretch at the end of the panel's layout.
    band->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return band;
}

// The bands' gray would otherwise reach the labels through palette inheritance;
// they paint the application's own window colour instead.
QLabel* make_label(const QString& text, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    return label;
}

QGridLayout* make_band_grid(QFrame* band) {
    auto* grid = new QGridLayout(band);
    // The side margins come from the panel's layout instead: a panel 400 pixels wide has bands of
    // 360.
    grid->setContentsMargins(0, band_free_space, 0, band_free_space);
    // The cells keep their natural size at the top left; the rest stays empty.
    grid->setColumnStretch(2, 1);
    return grid;
}

}  // namespace

void show_message_box(QWidget* parent, const BoxMessage& box) {
    QMessageBox message(box.icon, box.title, box.text, QMessageBox::Ok, parent);
    if (!box.detail.isEmpty()) message.setDetailedText(box.detail);
    // Returns only once the box is closed, so whatever the caller does next waits for the user.
    message.exec();
}

Add::Add(QWidget* parent, RegistryCalls calls, ShowMessage show_message) : QWidget(parent) {
    setObjectName(QStringLiteral("address_panel"));

    auto* address_band = make_band(this, "address_band");
    auto* address_grid = make_band_grid(address_band);
    auto* label = make_label(QStringLiteral("Brinmoor IPアドレス"), address_band, "address_label");
    auto* field = new AddressField(address_band);
    field->setObjectName(QStringLiteral("address_field"));
    auto* hint =
        make_label(QStringLiteral("※例：192.168.1.100:8080"), address_band, "address_hint");
    address_grid->addWidget(label, 0, 0, Qt::AlignRight);
    address_grid->addWidget(field, 0, 1, Qt::AlignRight);
    address_grid->addWidget(hint, 1, 1, Qt::AlignRight);

    auto* export_band = make_band(this, "export_band");
    auto* export_grid = make_band_grid(export_band);
    auto* button = new QPushButton(QStringLiteral("CSV書き出し"), export_band);
    button->setObjectName(QStringLiteral("export_button"));
    // The field starts empty; the first text or focus change runs the check that can enable the
    // button.
    button->setEnabled(false);
    export_grid->addWidget(button, 0, 0, Qt::AlignLeft);

    auto* bands = new QVBoxLayout(this);
    bands->setContentsMargins(band_side_margin, 0, band_side_margin, 0);
    bands->setSpacing(0);
    bands->addWidget(address_band);
    bands->addWidget(export_band);
    bands->addStretch(1);

    const auto validate_username = [field, button]() {
        button->setEnabled(begins_with_ipv4_address(field->text().toStdString()));
    };

    const auto csv_click = [this, field, button, calls = std::move(calls),
                            show_message = std::move(show_message)]() {
        // Read once: the run and the messages at its end all use this copy, whatever the field
        // holds by then.
        const QString address = field->text();
        const std::string address_text = address.toStdString();
        QWidget* window = field->window();
        // Disabling the focused button hands the focus to the field, and the
        // progress window and the boxes take the window's activation: none of
        // that is the user's doing, for as long as the export and its box last.
        auto focus_hold = std::make_shared<AddressField::FocusHold>(*field);
        button->setEnabled(false);

        // Owned by the panel: if the panel is destroyed during the export, the run's destructor
        // cancels the worker and waits for it. The calls are copied, since this handler keeps its
        // own for the next click.
        auto* run = new ExportRun(address_text, calls, std::filesystem::current_path(), this);
        auto* hold = new WindowHold(window);
        // Goes with the run if that is destroyed early; at a normal end the handler below deletes
        // it sooner.
        hold->setParent(run);
        auto* progress = new ExportProgress(window);
        progress->follow([run] { return run->count(); });
        connect(progress, &ExportProgress::cancel_requested, run, &ExportRun::cancel);
        // Closing the program cancels; the window closes once the worker has stopped.
        connect(hold, &WindowHold::close_kept_back, run, &ExportRun::cancel);
        // Short exports end before it and look as they always did.
        auto* opener = new QTimer(progress);
        opener->setSingleShot(true);
        connect(opener, &QTimer::timeout, progress, &QWidget::show);
        opener->start(progress_delay);

        // The signal comes from a queued call, so this runs after the click handler has returned
        // and dropped its own reference to focus_hold. Being mutable, the lambda can reset the
        // captured reference, the last one, and so end the hold at a chosen moment rather than
        // when the run is deleted.
        connect(run, &ExportRun::finished, this, [=, this]() mutable {
            // The outcome is copied and both flags are read before the teardown: hide() would make
            // isVisible() false, and the hold is deleted.
            const ExportOutcome outcome = run->outcome();
            const bool close_window = hold->close_requested();
            const bool progress_shown = progress->isVisible();
            // Gone before any box and never shown during one, and the window
            // takes input again.
            opener->stop();
            // The timed reading can lag behind the end: if it last saw 118 of 120, this shows 120.
            // It also stops the timer, whose reader uses run.
            progress->show_last(run->count());
            progress->hide();
            progress->deleteLater();
            // Deferred, because this handler is running inside the run's own signal.
            run->deleteLater();
            delete hold;

            // Called after any box has closed. The mark must come before the reset, because the
            // destructor of the focus hold reads it.
            const auto settle = [&](bool box_shown) {
                if (box_shown) focus_hold->box_closed();
                focus_hold.reset();
            };
            // Tested first: a failed export has no result, and the other branches dereference it.
            if (outcome.failure) {
                std::cerr << failure_line(address_text, outcome.message) << std::endl;
                show_message(window, {QMessageBox::Warning, QStringLiteral("書き出し失敗"),
                                      QString::fromStdString(
                                          failure_box_text(address_text, *outcome.failure)),
                                      QString::fromStdString(outcome.message)});
                settle(true);
            } else if (outcome.result->outcome == ExportResult::Outcome::Cancelled) {
                std::cerr << cancelled_line(address_text, outcome.result->persons,
                                            outcome.result->done)
                          << std::endl;
                // A cancel shows no box, but the progress window may have taken the activation. If
                // the export was cancelled before that window appeared, the focus hold ends
                // unmarked.
                settle(progress_shown);
            } else {
                // Both remaining outcomes show a box and empty the field. After a failure or a
                // cancel the address stays, and the button is disabled until the next check.
                if (outcome.result->outcome == ExportResult::Outcome::Completed) {
                    show_message(window, {QMessageBox::Information, QStringLiteral("書き出し完了"),
                                          address + QStringLiteral("の登録情報が出力しました。"), {}});
                } else {
                    std::cout << "ネットワークエラーが発生しました" << std::endl;
                    show_message(
                        window,
                        {QMessageBox::Information, QStringLiteral("エラー"),
                         address + QStringLiteral("指定IPにはネットワークエラーが発生しました"), {}});
                }
                settle(true);
                // The emptied field disables the button through the check; it is
                // then enabled over the empty field until the next check.
                field->setText(QString());
                button->setEnabled(true);
            }
            emit export_ended();
            // A close asked for during the export is carried out last, after the box and the
            // listeners of export_ended().
            if (close_window) window->close();
        });
        run->start();
    };

    // textChanged, unlike textEdited, also fires for setText(), which the emptying of the field
    // above relies on.
    connect(field, &QLineEdit::textChanged, this, validate_username);
    connect(field, &AddressField::focus_changed, this, validate_username);
    connect(button, &QPushButton::clicked, this, csv_click);
}

}  // namespace brinmoor
