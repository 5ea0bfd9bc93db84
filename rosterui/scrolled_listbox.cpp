#include "rosterui/scrolled_listbox.h"

#include "rosterui/row_status.h"

namespace brinmoor::roster_window {

ScrolledListbox::ScrolledListbox(QWidget* parent) : QListWidget(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ScrolledListbox::show_problems(const std::vector<roster::RowResult>& results,
                                    const std::filesystem::path& roster_file) {
    clear();
    for (const roster::RowResult& row : results) {
        if (row.state != roster::RowState::Failed) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(problem_line(row, roster_file)), this);
        if (row.problem && !row.problem->detail.empty())
            item->setToolTip(QString::fromStdString(row.problem->detail));
    }
}

QStringList ScrolledListbox::lines() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) texts.append(item(i)->text());
    return texts;
}

}  // namespace brinmoor::roster_window
