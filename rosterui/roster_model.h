#pragma once
// The converter's table: one row per roster row, its preview, its status and
// what a review of the terminals found for it first, then the roster's cells
// as read under the roster's header. Previews
// are kept for a few pages of rows only, whatever the roster's length.

#include <QAbstractTableModel>
#include <QPixmap>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "roster/roster_convert.h"
#include "roster/roster_table.h"
#include "rosterui/bounded_cache.h"

class QImage;

namespace brinmoor::roster_window {

class RosterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int thumbnail_column = 0;
    static constexpr int status_column = 1;
    static constexpr int review_column = 2;  // empty until a review
    static constexpr int first_cell_column = 3;
    // The long side of a preview, in pixels.
    static constexpr int thumbnail_side = 48;
    // Previews kept: several screens of rows on the tallest screen.
    static constexpr std::size_t previews_kept = 400;

    explicit RosterModel(QObject* parent = nullptr);

    // Shows the table with the check's result of each row (matched by row
    // number). `same_files`: the pictures are those of the roster shown, so
    // the previews made so far stay.
    void show_roster(std::shared_ptr<const roster::RosterTable> table,
                     std::vector<roster::RowResult> results, bool same_files);
    // What a review found for each row (by its index in the table), `missing`
    // marking the rows some terminal lacks; empty texts: no review.
    void show_review(std::vector<std::string> texts, std::vector<bool> missing);
    [[nodiscard]] bool has_review() const { return !review_texts_.empty(); }
    // Rows that turned out to have a problem only when converted.
    void mark_problems(const std::vector<roster::RowResult>& problems);

    // The preview of a picture, shown for every row that names it; a null
    // image marks a picture that has none.
    void set_preview(const std::filesystem::path& file, const QImage& image);
    // The pictures that rows [first, last] want previews of and have none,
    // each once, in row order. Rows with a problem want none: a network path
    // or a device is never opened.
    [[nodiscard]] std::vector<std::filesystem::path> previews_wanted(int first, int last) const;
    [[nodiscard]] std::size_t previews_held() const { return previews_.size(); }

    // The check's result shown for the row, by its index in the table.
    [[nodiscard]] const roster::RowResult& result(int row) const { return results_.at(std::size_t(row)); }
    // The row's index in the table by its number, or -1.
    [[nodiscard]] int row_of(std::size_t number) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const roster::RosterTable> table_;
    std::vector<roster::RowResult> results_;  // one per table row, in its order
    std::unordered_map<std::size_t, std::size_t> index_of_number_;
    std::vector<std::string> review_texts_;  // one per row, or none
    std::vector<bool> review_missing_;
    BoundedCache<std::filesystem::path, QPixmap> previews_{previews_kept};
    int cell_columns_ = 0;
};

}  // namespace brinmoor::roster_window
