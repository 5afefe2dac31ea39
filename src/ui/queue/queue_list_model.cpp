/*
 * Holds the queue as table rows with their display text already built, plus a map from item
 * identifier to row number. Single changes go through `insert_at` and `remove_ids`, while `sync`
 * brings the whole list in line with a new one by removing, reordering and then inserting. Row
 * changes are announced through Qt's model signals, so views can keep their selection, and row
 * numbers are refreshed by `reindex` after rows move.
 */
#include "ui/queue/queue_list_model.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "ui/qt_host.h"
#include "views/queue_view.h"

namespace trevana {

QueueListModel::QueueListModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// Shared by cells and headers so that both line up. The column is not checked here; `data` and
// `headerData` reject bad ones before calling.
QVariant column_alignment(int column) {
  const bool centred =
      QUEUE_COLUMNS[static_cast<size_t>(column)].alignment == ColumnAlignment::Centre;
  return QVariant::fromValue(
      Qt::Alignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
}

}  // namespace

// Builds all strings up front, so `data` merely hands out stored text while a view paints. The
// texts are copies of the item's state: a changed item needs a whole new row. A column without a
// tip, or whose tip function returns nothing, leaves the tip empty.
QueueListModel::Row QueueListModel::make_row(const QueueItem& item) {
  Row row;
  row.item = item;
  // What a row shows and what the search reads are the core's queue view rules.
  const QueueRowFields fields = queue_row_fields(item);
  for (size_t column = 0; column < QUEUE_COLUMNS.size(); ++column) {
    const QueueColumn& spec = QUEUE_COLUMNS[column];
    row.cells[column] = to_qstring(spec.text(item, fields));
    if (spec.tip != nullptr)
      if (const auto tip = spec.tip(item)) row.tips[column] = to_qstring(*tip);
  }
  row.folded_name = to_qstring(case_fold(fields.file));
  row.folded_path = to_qstring(case_fold(item.src_path));
  row.folded_status = to_qstring(fields.status).toLower();
  return row;
}

int QueueListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children, so the answer there is
  // 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QueueListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  // Answered before the column check because the identifier belongs to the row, not to a cell.
  if (role == ItemIdRole) return QVariant::fromValue<qlonglong>(row.item.id);
  if (index.column() < 0 || index.column() >= ColumnCount) return {};
  const auto column = static_cast<size_t>(index.column());
  if (role == Qt::TextAlignmentRole) return column_alignment(index.column());
  // An empty tip falls through to the last line, where the tooltip becomes the cell's own text.
  if (role == Qt::ToolTipRole && !row.tips[column].isEmpty()) return row.tips[column];
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return row.cells[column];
}

QVariant QueueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= ColumnCount) return {};
  if (role == Qt::TextAlignmentRole) return column_alignment(section);
  if (role != Qt::DisplayRole) return {};
  return to_qstring(QUEUE_COLUMNS[static_cast<size_t>(section)].title);
}

// Returns -1 for an identifier that has no row; the insert and remove paths use that to tell new
// items from known ones.
int QueueListModel::row_of(long long id) const {
  const auto it = row_by_id_.constFind(id);
  return it == row_by_id_.constEnd() ? -1 : *it;
}

// Renumbers from `from` to the end; rows above it must already be right. It does not drop
// identifiers of removed rows, which `remove_ids` does itself.
void QueueListModel::reindex(int from) {
  for (int row = from; row < static_cast<int>(rows_.size()); ++row) {
    row_by_id_[rows_[static_cast<size_t>(row)].item.id] = row;
  }
}

// The end position counts only for a new item; a known one is rewritten where it stands.
void QueueListModel::upsert(const QueueItem& item) {
  insert_at(static_cast<int>(rows_.size()), item);
}

void QueueListModel::insert_at(int position, const QueueItem& item) {
  // A known item keeps its row and `position` is ignored, so this never moves a row.
  const int existing = row_of(item.id);
  if (existing >= 0) {
    rows_[static_cast<size_t>(existing)] = make_row(item);
    emit dataChanged(index(existing, 0), index(existing, ColumnCount - 1));
    return;
  }
  // With 3 rows, a position of 10 becomes 3 (append) and -1 becomes 0.
  position = std::clamp(position, 0, static_cast<int>(rows_.size()));
  beginInsertRows({}, position, position);
  rows_.insert(rows_.begin() + position, make_row(item));
  reindex(position);
  endInsertRows();
}

// Unknown identifiers are skipped and repeated ones count once, so callers may pass either.
void QueueListModel::remove_ids(const std::vector<long long>& ids) {
  std::vector<int> doomed;
  doomed.reserve(ids.size());
  for (long long id : ids) {
    const int row = row_of(id);
    if (row >= 0) doomed.push_back(row);
  }
  if (doomed.empty()) return;
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  // Must run before the rows are erased, since the identifiers are read from them.
  for (int row : doomed) row_by_id_.remove(rows_[static_cast<size_t>(row)].item.id);
  // From the bottom up, one signal per contiguous block, so the rows above keep their numbers.
  size_t end = doomed.size();
  // For doomed rows 1, 2 and 5, the first pass removes 5 alone and the second removes 1 to 2 as
  // one block.
  while (end > 0) {
    size_t begin = end - 1;
    while (begin > 0 && doomed[begin - 1] == doomed[begin] - 1) --begin;
    const int first = doomed[begin];
    const int last = doomed[end - 1];
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    end = begin;
  }
  // Rows above the first removed one did not move, so renumbering starts there.
  reindex(doomed.front());
}

// Identifiers are taken to be unique, because the map keeps one row for each.
void QueueListModel::sync(const std::vector<QueueItem>& items) {
  if (rows_.empty()) {
    if (items.empty()) return;
    beginResetModel();  // nothing is selected in an empty list: a reset loses nothing
    rows_.reserve(items.size());
    for (const auto& item : items) rows_.push_back(make_row(item));
    row_by_id_.clear();
    row_by_id_.reserve(static_cast<qsizetype>(items.size()));
    reindex(0);
    endResetModel();
    return;
  }

  // Identifier -> position in `items`.
  QHash<qint64, int> wanted;
  wanted.reserve(static_cast<qsizetype>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) wanted.insert(items[i].id, static_cast<int>(i));
  // The order of the three steps matters. Reordering looks up every row in `wanted`, where a
  // missing identifier would read as position 0, so the rows that are gone must leave first.
  // Inserting relies on the remaining rows being in their new order.
  remove_rows_not_in(wanted);
  reorder_rows_as(wanted);
  insert_new_and_rewrite_rows(items);
}

// Removes the rows of items that are gone.
void QueueListModel::remove_rows_not_in(const QHash<qint64, int>& wanted) {
  // Collected first because `remove_ids` erases from `rows_`, which must not happen during this
  // loop.
  std::vector<long long> gone;
  for (const auto& row : rows_) {
    if (!wanted.contains(row.item.id)) gone.push_back(row.item.id);
  }
  remove_ids(gone);
}

// Puts the remaining rows in the new relative order. A layout change moves the persistent
// indexes, so the selection and the current row follow their items.
void QueueListModel::reorder_rows_as(const QHash<qint64, int>& wanted) {
  const bool in_order = std::is_sorted(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
    return wanted.value(a.item.id) < wanted.value(b.item.id);
  });
  if (!in_order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes hold row numbers, which mean nothing after the sort, so the identifiers
    // behind them are noted beforehand. If A, B, C becomes C, A, B, an index on A moves from row 0
    // to row 1.
    const QModelIndexList before = persistentIndexList();
    std::vector<qint64> before_ids;
    before_ids.reserve(static_cast<size_t>(before.size()));
    for (const auto& idx : before)
      before_ids.push_back(rows_[static_cast<size_t>(idx.row())].item.id);
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
      return wanted.value(a.item.id) < wanted.value(b.item.id);
    });
    // Has to come before the `row_of` calls below, which would otherwise return the old rows.
    reindex(0);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
      after.push_back(index(row_of(before_ids[static_cast<size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
}

// Inserts new items in contiguous runs at their places, then rewrites every row.
void QueueListModel::insert_new_and_rewrite_rows(const std::vector<QueueItem>& items) {
  // Rows before `i` already match `items`. With rows A, D and items A, B, C, D, the loop rewrites
  // A, inserts B and C as rows 1 to 2, then continues at 3 and rewrites D.
  size_t i = 0;
  while (i < items.size()) {
    if (i < rows_.size() && rows_[i].item.id == items[i].id) {
      rows_[i] = make_row(items[i]);
      ++i;
      continue;
    }
    // The run of new items ends at the first one that already has a row, or at the end of the
    // list.
    size_t end = i;
    while (end < items.size() && row_of(items[end].id) < 0) ++end;
    if (end == i) {  // cannot happen: the remaining rows are a subsequence of `items`
      ++i;
      continue;
    }
    beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
    std::vector<Row> fresh;
    fresh.reserve(end - i);
    for (size_t k = i; k < end; ++k) fresh.push_back(make_row(items[k]));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i),
                 std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // Done before `endInsertRows`, so a view that reacts to the signal finds the right row
    // numbers.
    reindex(static_cast<int>(i));
    endInsertRows();
    i = end;
  }
  // One signal covers all the rows rewritten above, which sent none of their own. An empty list
  // has no valid corner cells to name.
  if (!rows_.empty()) {
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnCount - 1));
  }
}

}  // namespace trevana
