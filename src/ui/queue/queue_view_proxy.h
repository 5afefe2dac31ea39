// What the queue list shows of QueueListModel: the rows that pass the status filter and the search,
// in queue order, with their marks ("evenrow" or "oddrow" by displayed position, plus "retry" for
// an item with more than one attempt or a failed one, plus "failed" for a failed one) and the
// colours the theme gives the marks.
//
// Changing the filter or the search re-filters in place (rows leave and join the view one by one),
// so the selection and the current row of every row that stays visible survive. The alternation is
// computed from the displayed position whenever a row is painted, so it is right from the top after
// any insert, removal or filter change.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

namespace trevana {

class QueueListModel;

struct QueueRowColours {
  QColor even;        // "evenrow": the panel background
  QColor odd;         // "oddrow": the alternate-row background
  QColor retry;       // "retry": the raised surface, in place of the alternating background
  QColor foreground;  // the normal text colour of every mark
  QColor failed;      // "failed": in place of every other background
};

// The failed rows' background of a theme: its danger colour laid thinly over the panel, so that
// the text stays readable in its normal colour and the row stands apart from both alternations.
QColor failed_row_colour(const QColor& danger, const QColor& panel);

class QueueViewProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  // The marks of a displayed row (QStringList).
  static constexpr int MarksRole = Qt::UserRole + 2;

  explicit QueueViewProxy(QueueListModel* source, QObject* parent = nullptr);

  // The status filter ("All", "Done", ...) and the search text (trimmed by the caller).
  void set_filter(const QString& filter);
  void set_search(const QString& search);
  // Both at once, with one re-filtering.
  void set_filter_and_search(const QString& filter, const QString& search);
  const QString& filter() const { return filter_; }
  const QString& search() const { return search_; }

  void set_row_colours(const QueueRowColours& colours);
  const QueueRowColours& row_colours() const { return colours_; }

  QStringList marks(int proxy_row) const;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QueueListModel* source_;
  QString filter_ = QStringLiteral("All");
  QString filter_folded_ = QStringLiteral("all");
  QString search_;
  QString search_folded_;
  QueueRowColours colours_;
};

}  // namespace trevana
