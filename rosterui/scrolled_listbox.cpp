/*
 * Keeps two runs of lines in one list widget, the problems first and the findings after them.
 * problems_ marks the border between them, so each run can be replaced while the other stays.
 */
#include "rosterui/scrolled_listbox.h"

#include "roster/roster_report.h"

namespace brinmoor::roster_window {

ScrolledListbox::ScrolledListbox(QWidget* parent) : QListWidget(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ScrolledListbox::show_problems(const std::vector<roster::RowResult>& results) {
    clear();
    for (const roster::RowResult& row : results) {
        if (row.state != roster::RowState::Failed) continue;
        // Passing the list as parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(QString::fromStdString(roster::problem_line(row)), this);
        item->setData(row_number_role, qulonglong(row.number));
        if (const std::string detail = roster::detail_line(row); !detail.empty())
            item->setToolTip(QString::fromStdString(detail));
    }
    // Counted before the findings are appended, since show_findings deletes everything beyond this
    // number.
    problems_ = count();
    list_findings();
}

void ScrolledListbox::show_findings(const QStringList& lines) {
    // Kept as a copy because show_problems clears the whole widget and must put these lines back.
    findings_ = lines;
    while (count() > problems_) delete takeItem(count() - 1);
    list_findings();
}

void ScrolledListbox::list_findings() {
    for (const QString& line : findings_) new QListWidgetItem(line, this);
}

QStringList ScrolledListbox::lines() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) texts.append(item(i)->text());
    return texts;
}

}  // namespace brinmoor::roster_window
