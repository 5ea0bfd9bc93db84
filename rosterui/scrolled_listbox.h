#pragma once
// The list of every problem of a roster, one line per row (its number, its
// userId, what is wrong, the file), with a vertical scroll bar always shown.

#include <QListWidget>
#include <filesystem>
#include <vector>

#include "roster/roster_convert.h"

namespace brinmoor::roster_window {

class ScrolledListbox : public QListWidget {
    Q_OBJECT
public:
    explicit ScrolledListbox(QWidget* parent = nullptr);

    // Lists the rows of `results` that have a problem, in their order, each
    // with the problem's detail as its tool tip; replaces what was listed.
    void show_problems(const std::vector<roster::RowResult>& results,
                       const std::filesystem::path& roster_file);

    // The listed lines, in order.
    [[nodiscard]] QStringList lines() const;
};

}  // namespace brinmoor::roster_window
