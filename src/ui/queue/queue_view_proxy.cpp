/*
 * Narrows the queue list by status and search text, and colours the rows that remain. Setters
 * store folded copies of both texts and refilter, filterAcceptsRow compares them with the folded
 * texts the list model keeps, and data answers colours and marks itself while other roles pass
 * through to the source.
 */
#include "ui/queue/queue_view_proxy.h"

#include "queue/queue_model.h"
#include "ui/qt_host.h"
#include "ui/queue/queue_list_model.h"
#include "views/queue_view.h"

namespace trevana {

// Mixes 30% danger into 70% panel per channel; adding 0.5 rounds the result. Danger 255 over panel
// 32 gives 76.5 + 22.4 = 98.9, stored as 99 and not 98.
QColor failed_row_colour(const QColor& danger, const QColor& panel) {
  constexpr double tint = 0.3;
  const auto mix = [](double a, double b) {
    return static_cast<int>(a * tint + b * (1 - tint) + 0.5);
  };
  return QColor(mix(danger.red(), panel.red()), mix(danger.green(), panel.green()),
                mix(danger.blue(), panel.blue()));
}

QueueViewProxy::QueueViewProxy(QueueListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(source);
  setDynamicSortFilter(true);  // a row whose status changes joins or leaves the view at once
}

void QueueViewProxy::set_filter(const QString& filter) { set_filter_and_search(filter, search_); }

void QueueViewProxy::set_search(const QString& search) { set_filter_and_search(filter_, search); }

void QueueViewProxy::set_filter_and_search(const QString& filter, const QString& search) {
  // Unchanged texts return early, which spares a pass over all rows.
  if (filter == filter_ && search == search_) return;
  filter_ = filter;
  filter_folded_ = filter.toLower();
  search_ = search;
  search_folded_ = to_qstring(case_fold(normalize_queue_search_text(search.toStdString())));
  invalidateFilter();
}

void QueueViewProxy::set_row_colours(const QueueRowColours& colours) {
  colours_ = colours;
  // An empty view has no last row to name in the signal.
  if (rowCount() > 0) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                     {Qt::BackgroundRole, Qt::ForegroundRole});
  }
}

bool QueueViewProxy::filterAcceptsRow(int source_row, const QModelIndex&) const {
  // Status is checked first, so a row of another status is rejected before any text search.
  if (filter_folded_ != QLatin1String("all") && filter_folded_ != source_->status_at(source_row)) {
    return false;
  }
  if (search_folded_.isEmpty()) return true;
  return source_->folded_name(source_row).contains(search_folded_) ||
         source_->folded_path(source_row).contains(search_folded_);
}

QStringList QueueViewProxy::marks(int proxy_row) const {
  // Stripes follow the visible row number, so they alternate even when the filter hides rows
  // between.
  QStringList marks{proxy_row % 2 == 0 ? QStringLiteral("evenrow") : QStringLiteral("oddrow")};
  const QueueItem& item = source_->item_at(mapToSource(index(proxy_row, 0)).row());
  if (queue_row_needs_retry_mark(item)) marks << QStringLiteral("retry");
  if (queue_row_needs_failed_mark(item)) marks << QStringLiteral("failed");
  return marks;
}

QVariant QueueViewProxy::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case MarksRole:
      return marks(index.row());
    case Qt::BackgroundRole: {
      const QStringList m = marks(index.row());
      // Failed wins over retry, and both win over the stripes.
      const QColor& colour = m.contains(QLatin1String("failed"))  ? colours_.failed
                             : m.contains(QLatin1String("retry")) ? colours_.retry
                             : index.row() % 2 == 0               ? colours_.even
                                                                  : colours_.odd;
      // An unset colour returns no value, which leaves the view's default in force.
      return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::ForegroundRole:
      return colours_.foreground.isValid() ? QVariant(colours_.foreground) : QVariant();
    default:
      return QSortFilterProxyModel::data(index, role);
  }
}

}  // namespace trevana
