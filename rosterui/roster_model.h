#pragma once
// The converter's table: one row per roster row, its thumbnail and its status
// first, then the roster's cells as read under the roster's header.

#include <QAbstractTableModel>
#include <QImage>
#include <QPixmap>
#include <memory>
#include <unordered_map>
#include <vector>

#include "roster/roster_convert.h"
#include "roster/roster_table.h"

namespace brinmoor::roster_window {

class RosterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int thumbnail_column = 0;
    static constexpr int status_column = 1;
    static constexpr int first_cell_column = 2;
    // The long side of a thumbnail, in pixels.
    static constexpr int thumbnail_side = 48;

    explicit RosterModel(QObject* parent = nullptr);

    // Shows the table with the check's result of each row (matched by row
    // number); thumbnails come later, one by one.
    void show_roster(std::shared_ptr<const roster::RosterTable> table,
                     std::vector<roster::RowResult> results);
    // The row's thumbnail, by its index in the table.
    void set_thumbnail(int row, const QImage& image);
    // Rows that turned out to have a problem only when converted.
    void mark_problems(const std::vector<roster::RowResult>& problems);

    // The check's result shown for the row, by its index in the table.
    [[nodiscard]] const roster::RowResult& result(int row) const { return results_.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const roster::RosterTable> table_;
    std::vector<roster::RowResult> results_;  // one per table row, in its order
    std::unordered_map<std::size_t, std::size_t> index_of_number_;
    std::vector<QPixmap> thumbnails_;
    int cell_columns_ = 0;
};

}  // namespace brinmoor::roster_window
