/*
 * Shows a running export's progress and turns the attempts to dismiss the window into one cancel
 * request. A timer polls the count through the function given to follow(), and show_last() ends
 * the polling with the final count. The button, the close box and Escape all lead to
 * request_cancel(), which leaves the window open for its owner to hide. After a cancel the bar
 * still moves, but the text stays on the cancelling message.
 */
#include "lib/export_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>

namespace brinmoor {

namespace {
constexpr int text_width = 320;
}  // namespace

ExportProgress::ExportProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      text_(new QLabel(QStringLiteral("登録一覧を取得しています…"), this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("中止"), this)),
      reader_(new QTimer(this)) {
    setObjectName(QStringLiteral("export_progress"));
    setWindowTitle(QStringLiteral("書き出し中"));
    setWindowModality(Qt::WindowModal);
    text_->setObjectName(QStringLiteral("progress_text"));
    text_->setMinimumWidth(text_width);
    bar_->setObjectName(QStringLiteral("progress_bar"));
    bar_->setRange(0, 0);  // busy until the list's size is known
    bar_->setTextVisible(false);
    cancel_->setObjectName(QStringLiteral("cancel_button"));
    // Buttons in a QDialog are auto-default, so Enter could otherwise press this one and cancel
    // the export.
    cancel_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cancel_, &QPushButton::clicked, this, &ExportProgress::request_cancel);
    reader_->setInterval(read_interval);
    connect(reader_, &QTimer::timeout, this, [this] { show_count(read_()); });
}

void ExportProgress::follow(std::function<ExportCount()> read) {
    // Set before the timer starts, because each timeout calls it; it must stay callable until
    // show_last().
    read_ = std::move(read);
    reader_->start();
}

void ExportProgress::show_last(const ExportCount& count) {
    reader_->stop();
    show_count(count);
}

void ExportProgress::show_count(const ExportCount& count) {
    // Until the list is in, the busy bar and its text stay.
    if (!count.persons || count == shown_) return;
    if (count.persons != shown_.persons) {
        // A bar of 0 to 0 would be busy; an empty list shows an empty bar.
        bar_->setRange(0, int(std::clamp<qint64>(*count.persons, 1, INT_MAX)));
    }
    shown_ = count;
    // The bar counts in int: for 3,000,000,000 persons its maximum is 2,147,483,647 and the value
    // stops there, while the text shows the full numbers.
    bar_->setValue(int(std::min<qint64>(count.done, bar_->maximum())));
    if (cancelling_) return;
    text_->setText(QStringLiteral("顔写真を取得しています（%1 / %2 人）")
                       .arg(count.done)
                       .arg(*count.persons));
}

void ExportProgress::closeEvent(QCloseEvent* event) {
    // The window closes when the export has stopped, not before.
    event->ignore();
    request_cancel();
}

// QDialog calls this on Escape; leaving out the base call keeps the window open.
void ExportProgress::reject() { request_cancel(); }

void ExportProgress::request_cancel() {
    if (cancelling_) return;
    cancelling_ = true;
    text_->setText(QStringLiteral("中止しています…"));
    cancel_->setEnabled(false);
    emit cancel_requested();
}

}  // namespace brinmoor
