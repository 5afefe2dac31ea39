// The queue list's rows: one row per queue item, in queue order, with the columns of the column
// table (views/queue_columns.h). Every item is a row here; the status filter and the search
// are applied by QueueViewProxy on top, so a filter change never rebuilds this model.
//
// Rows are found by item identifier in O(1) (a hash from identifier to row, renumbered only when
// rows are inserted, removed or moved). Every change is announced with the fine-grained model
// signals (dataChanged for one row, row removals in contiguous blocks, a layout change for a new
// order), never with a reset once rows exist, so the view keeps its selection, current row and
// scroll position through status changes, removals, moves and a full resync.
//
// UI thread only: the bridge feeds it from the core's row updates.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

#include "queue/queue_model.h"
#include "views/queue_columns.h"

namespace trevana {

class QueueListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int ColumnCount = static_cast<int>(QUEUE_COLUMNS.size());
  // The item identifier of a row (qlonglong).
  static constexpr int ItemIdRole = Qt::UserRole + 1;

  explicit QueueListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Brings one item's row in line with the item; a new item is appended at the end.
  void upsert(const QueueItem& item);
  // Inserts a new item's row at `position` (clamped into the list); an item already shown is
  // updated in place instead.
  void insert_at(int position, const QueueItem& item);
  // Removes the rows of these identifiers (unknown ones are ignored).
  void remove_ids(const std::vector<long long>& ids);
  // Makes the rows exactly `items`, in that order: rows of items no longer present are removed,
  // the rest are reordered and rewritten, new ones inserted, all without a model reset.
  void sync(const std::vector<QueueItem>& items);

  // -1 when the identifier has no row.
  int row_of(long long id) const;
  const QueueItem& item_at(int row) const { return rows_[static_cast<size_t>(row)].item; }
  long long id_at(int row) const { return item_at(row).id; }

  // Case-folded file name and full source path of a row, kept for the search.
  const QString& folded_name(int row) const { return rows_[static_cast<size_t>(row)].folded_name; }
  const QString& folded_path(int row) const { return rows_[static_cast<size_t>(row)].folded_path; }
  // The row's status in lower case, for the filter.
  const QString& status_at(int row) const { return rows_[static_cast<size_t>(row)].folded_status; }

 private:
  struct Row {
    QueueItem item;
    std::array<QString, QUEUE_COLUMNS.size()> cells;
    std::array<QString, QUEUE_COLUMNS.size()> tips;  // empty: the cell's text
    QString folded_name, folded_path, folded_status;
  };
  static Row make_row(const QueueItem& item);
  void reindex(int from);
  // The steps of sync: `wanted` maps an identifier to its position in the new list.
  void remove_rows_not_in(const QHash<qint64, int>& wanted);
  void reorder_rows_as(const QHash<qint64, int>& wanted);
  void insert_new_and_rewrite_rows(const std::vector<QueueItem>& items);

  std::vector<Row> rows_;
  QHash<qint64, int> row_by_id_;
};

}  // namespace trevana
