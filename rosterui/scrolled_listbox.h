#pragma once
// The list of every problem of a roster, one line per row (its number, its
// userId, what is wrong, the file), then what a review of the terminals found
// on no roster row, with a vertical scroll bar always shown.

#include <QListWidget>
#include <vector>

#include "roster/roster_convert.h"

namespace brinmoor::roster_window {

class ScrolledListbox : public QListWidget {
    Q_OBJECT
public:
    // The item data role that holds a line's row number.
    static constexpr int row_number_role = Qt::UserRole;

    explicit ScrolledListbox(QWidget* parent = nullptr);

    // Lists the rows of `results` that have a problem, in their order, each
    // with its technical detail as its tool tip; replaces what was listed.
    void show_problems(const std::vector<roster::RowResult>& results);

    // Lists `lines` after the problems, replacing the review's lines listed before.
    void show_findings(const QStringList& lines);

    // The listed lines, in order.
    [[nodiscard]] QStringList lines() const;

private:
    void list_findings();

    int problems_ = 0;  // the first lines are the problems
    QStringList findings_;
};

}  // namespace brinmoor::roster_window
