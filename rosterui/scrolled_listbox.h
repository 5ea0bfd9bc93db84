#pragma once
// The list of every problem of a roster, one line per row (its number, its
// userId, what is wrong, the file), with a vertical scroll bar always shown.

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

    // The listed lines, in order.
    [[nodiscard]] QStringList lines() const;
};

}  // namespace brinmoor::roster_window
