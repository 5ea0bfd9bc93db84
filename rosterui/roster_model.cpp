/*
 * Serves a roster, its check results, review texts and previews to a table view. show_roster()
 * lays down one result per table row and an index from row number to position; later updates find
 * their rows through that index or by position and announce the cells that changed. data() and
 * headerData() only read this state, so the vectors have to stay in step with the table's rows.
 * Previews are keyed by picture path, not by row, so rows naming the same picture share one.
 */
#include "rosterui/roster_model.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <utility>

#include "roster/roster_report.h"

namespace brinmoor::roster_window {

RosterModel::RosterModel(QObject* parent) : QAbstractTableModel(parent) {}

void RosterModel::show_roster(std::shared_ptr<const roster::RosterTable> table,
                              std::vector<roster::RowResult> results, bool same_files) {
    beginResetModel();
    // Review texts are held by row position, so keeping them relies on the table having the same
    // rows in the same order.
    if (!same_files) {
        previews_.clear();
        review_texts_.clear();
        review_missing_.clear();
    }
    table_ = std::move(table);
    const std::size_t rows = table_ ? table_->rows.size() : 0;
    index_of_number_.clear();
    results_.assign(rows, {});
    cell_columns_ = 0;
    if (table_) {
        // A row with more cells than the header shows them all, under
        // columns of their own, rather than dropping what it holds.
        std::size_t widest = table_->header.size();
        for (std::size_t i = 0; i < rows; ++i) {
            const roster::RosterRow& row = table_->rows[i];
            widest = std::max(widest, row.cells.size());
            index_of_number_[row.number] = i;
            results_[i].number = row.number;
        }
        cell_columns_ = int(widest);
    }
    // Results are placed by row number, whatever their order. One whose number is not in the table
    // is dropped, and a row without a result keeps a default one carrying just its number.
    for (roster::RowResult& result : results)
        if (const int row = row_of(result.number); row >= 0) results_[std::size_t(row)] = std::move(result);
    endResetModel();
}

void RosterModel::set_preview(const std::filesystem::path& file, const QImage& image) {
    previews_.put(file, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    // With no rows the last index would be row -1, which is no valid cell.
    if (results_.empty()) return;
    // The rows that name it are found by the view as it repaints the column.
    emit dataChanged(index(0, thumbnail_column), index(rowCount() - 1, thumbnail_column),
                     {Qt::DecorationRole});
}

std::vector<std::filesystem::path> RosterModel::previews_wanted(int first, int last) const {
    std::vector<std::filesystem::path> wanted;
    // The range is clamped to the table: for 10 rows, -3 to 20 becomes 0 to 9. An empty table
    // gives a last row of -1, and the loop does not run.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    for (int row = first; row <= last; ++row) {
        const roster::RowResult& result = results_[std::size_t(row)];
        if (result.state == roster::RowState::Failed || result.picture.empty()) continue;
        // A stored null pixmap counts as found, so a picture known to have no preview is not asked
        // for again while its entry stays in the cache.
        if (previews_.find(result.picture) != nullptr) continue;
        if (std::find(wanted.begin(), wanted.end(), result.picture) == wanted.end())
            wanted.push_back(result.picture);
    }
    return wanted;
}

int RosterModel::row_of(std::size_t number) const {
    const auto found = index_of_number_.find(number);
    return found == index_of_number_.end() ? -1 : int(found->second);
}

void RosterModel::show_review(std::vector<std::string> texts, std::vector<bool> missing) {
    // Texts that do not match the rows one to one are ignored, leaving the earlier review in
    // place. An empty list is let through and clears it.
    if (!texts.empty() && texts.size() != results_.size()) return;
    review_texts_ = std::move(texts);
    review_missing_ = std::move(missing);
    // data() indexes both vectors with the same row, so the flags are brought to the length of the
    // texts: 3 texts with 2 flags get a third, false.
    review_missing_.resize(review_texts_.size());
    if (!results_.empty())
        emit dataChanged(index(0, review_column), index(rowCount() - 1, review_column));
}

void RosterModel::mark_problems(const std::vector<roster::RowResult>& problems) {
    for (const roster::RowResult& problem : problems) {
        const auto found = index_of_number_.find(problem.number);
        if (found == index_of_number_.end()) continue;
        // The whole result is replaced, including the state and picture that previews_wanted()
        // goes by.
        results_[found->second] = problem;
        const QModelIndex cell = index(int(found->second), status_column);
        emit dataChanged(cell, cell);
    }
}

int RosterModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(results_.size());
}

int RosterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : first_cell_column + cell_columns_;
}

QVariant RosterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !table_) return {};
    const std::size_t row = std::size_t(index.row());
    const roster::RowResult& result = results_[row];
    if (index.column() == thumbnail_column) {
        if (role != Qt::DecorationRole || result.state == roster::RowState::Failed) return {};
        const QPixmap* preview = previews_.find(result.picture);
        if (preview == nullptr || preview->isNull()) return {};
        return *preview;
    }
    if (index.column() == status_column) {
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(roster::status_text(result));
            case Qt::ToolTipRole:
                // The user's words, and the technical detail on a line of its own.
                if (const std::string detail = roster::detail_line(result); !detail.empty())
                    return QString::fromStdString(roster::status_text(result) + "\n" + detail);
                return {};
            case Qt::ForegroundRole:
                if (result.state == roster::RowState::Failed) return QBrush(QColor(0xB0, 0x00, 0x20));
                if (result.state == roster::RowState::Adjusted) return QBrush(QColor(0x80, 0x50, 0x00));
                return {};
            default:
                return {};
        }
    }
    if (index.column() == review_column) {
        if (review_texts_.empty()) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return QString::fromStdString(review_texts_[row]);
        if (role == Qt::ForegroundRole && review_missing_[row]) return QBrush(QColor(0xB0, 0x00, 0x20));
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto& cells = table_->rows[row].cells;
    // Column 3 is cell 0, so column 5 is cell 2; a row with only two cells shows nothing there.
    const std::size_t cell = std::size_t(index.column() - first_cell_column);
    if (cell >= cells.size()) return {};
    return QString::fromStdString(cells[cell]);
}

QVariant RosterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !table_) return {};
    if (orientation == Qt::Vertical) {
        if (section < 0 || std::size_t(section) >= results_.size()) return {};
        // The roster's own row number, which need not be the position plus one.
        return qulonglong(table_->rows[std::size_t(section)].number);
    }
    if (section == thumbnail_column) return QStringLiteral("プレビュー");
    if (section == status_column) return QStringLiteral("状態");
    if (section == review_column) return QStringLiteral("端末の登録");
    const std::size_t cell = std::size_t(section - first_cell_column);
    // With 4 header cells and a widest row of 6, there are 9 columns; sections 7 and 8 lie past
    // the header and get the placeholder title.
    if (cell < table_->header.size()) return QString::fromStdString(table_->header[cell]);
    return QStringLiteral("（見出しなし）");
}

}  // namespace brinmoor::roster_window
