// The queue list: rows kept in step with the queue, the status filter and the search, the marks,
// and a selection and scroll position that survive status changes, removals, moves and filter
// changes.
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>

#include "queue/queue_model.h"
#include "ui/queue/queue_list_model.h"
#include "ui/queue/queue_page.h"
#include "ui/queue/queue_view_proxy.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

// Sets only the fields the list tests look at; the others keep the defaults of QueueItem.
QueueItem item(long long id, const std::string& path, ItemStatus status = ItemStatus::Pending,
               long long attempts = 0) {
  QueueItem i;
  i.id = id;
  i.src_path = path;
  i.status = status;
  i.attempts = attempts;
  return i;
}

// A model, its proxy and a view over them, as the queue page wires them.
struct List {
  // Members are built in the order they are declared, so moving this below `view` would construct
  // a widget without an application.
  QApplication& application = app();  // before any widget
  QueueListModel model;
  QueueViewProxy proxy{&model};
  QTreeView view;
  List() {
    view.setModel(&proxy);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setUniformRowHeights(true);
    // A fixed height of 300 pixels, so that a list of 500 rows has to scroll.
    view.resize(600, 300);
  }
  // Reads the identifiers through the proxy, so the result is the rows that pass the filter and
  // search, in the order the view shows them.
  std::vector<long long> shown() const {
    std::vector<long long> ids;
    for (int r = 0; r < proxy.rowCount(); ++r) {
      ids.push_back(proxy.index(r, 0).data(QueueListModel::ItemIdRole).toLongLong());
    }
    return ids;
  }
  // row_of gives a row of the source model, which is mapped to the proxy because the view's
  // selection works on proxy indexes. A filtered-out row maps to an invalid index, so the items
  // must be visible. The rows are added to what is already selected.
  void select(const std::vector<long long>& ids, long long current) {
    auto* selection = view.selectionModel();
    for (long long id : ids) {
      selection->select(proxy.mapFromSource(model.index(model.row_of(id), 0)),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current row without changing the selection just made.
    selection->setCurrentIndex(proxy.mapFromSource(model.index(model.row_of(current), 0)),
                               QItemSelectionModel::NoUpdate);
  }
  std::vector<long long> selected() const {
    std::vector<long long> ids;
    for (const auto& index : view.selectionModel()->selectedRows()) {
      ids.push_back(index.data(QueueListModel::ItemIdRole).toLongLong());
    }
    // Sorted so that the tests can compare with ascending lists, whatever order the selection
    // model returns.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Without a current row the index is invalid and this gives 0, which no test item uses as its
  // identifier.
  long long current() const {
    return view.selectionModel()->currentIndex().data(QueueListModel::ItemIdRole).toLongLong();
  }
};

// Every column comes from the column table: heading, alignment, the cell's text and tooltip.
TEST(QueueListColumns, HeadingsAlignmentCellsAndTooltipsComeFromTheColumnTable) {
  List list;
  // This item gives every column something to show. Its verification text does two jobs: it adds
  // the mark to the status cell and becomes that cell's tooltip.
  QueueItem done = item(1, "/videos/clip.mkv", ItemStatus::Done, 2);
  done.output_path = "/out/clip.mp4";
  done.verification = "the output holds no audio";
  list.model.upsert(done);
  ASSERT_EQ(list.model.columnCount(), static_cast<int>(QUEUE_COLUMNS.size()));
  struct Cell {
    const char* heading;
    Qt::Alignment alignment;
    const char* text;
    const char* tip;
  };
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  // The loop below indexes this table by column number, so a column added to QUEUE_COLUMNS needs
  // an entry here in the same position.
  const Cell cells[] = {
      {"File", left, "clip.mkv", "clip.mkv"},
      {"Folder", left, "/videos", "/videos"},
      {"Status", Qt::AlignCenter, "done ⚠️ not verified", "the output holds no audio"},
      {"Attempts", Qt::AlignCenter, "2", "2"},
      {"Output Path", left, "/out/clip.mp4", "/out/clip.mp4"},
  };
  for (int column = 0; column < list.model.columnCount(); ++column) {
    const Cell& c = cells[column];
    const QModelIndex index = list.model.index(0, column);
    EXPECT_EQ(list.model.headerData(column, Qt::Horizontal).toString(), QString(c.heading));
    EXPECT_EQ(
        list.model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
        c.alignment)
        << c.heading;
    EXPECT_EQ(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), c.alignment) << c.heading;
    EXPECT_EQ(index.data().toString(), QString::fromUtf8(c.text)) << c.heading;
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QString::fromUtf8(c.tip)) << c.heading;
  }
  // The filter reads the plain status, without the mark.
  EXPECT_EQ(list.model.status_at(0), QString("done"));
}

TEST(QueueList, FilterAndSearchChooseTheRows) {
  List list;
  list.model.sync({item(1, "/media/Movies/x.mkv"),
                   item(2, "/tv/Holiday Special.mkv", ItemStatus::Done),
                   item(3, "/tv/other.mkv", ItemStatus::Failed), item(4, "/tv/Ünïcode MOVIE.mkv")});
  struct Case {
    const char* filter;
    const char* search;
    std::vector<long long> shown;
  } cases[] = {
      {"All", "", {1, 2, 3, 4}},    {"Failed", "", {3}}, {"Done", "", {2}},
      {"All", "  movie  ", {1, 4}},  // trimmed; the path matches for 1, the name for 4
      {"Pending", "MOVIE", {1, 4}},  // case-folded
      {"All", "ünï", {4}},           // beyond ASCII
      {"Failed", "holiday", {}},    {"Skipped", "", {}},
  };
  for (const auto& c : cases) {
    // The same proxy goes through all the cases, so each one also checks that the filter and
    // search before it are fully replaced.
    list.proxy.set_filter_and_search(c.filter, c.search);
    EXPECT_EQ(list.shown(), c.shown) << c.filter << " / " << c.search;
  }
}

// An upsert with a known identifier replaces that item, and the proxy then judges the row again.
// It has to pass both the status filter and the search to be shown.
TEST(QueueList, AHiddenItemJoinsWhenItsStatusMatchesAndLeavesWhenItNoLongerDoes) {
  List list;
  list.model.sync({item(1, "/a/Holiday.mkv"), item(2, "/a/Holiday 2.mkv", ItemStatus::Failed)});
  list.proxy.set_filter_and_search("Failed", "holiday");
  EXPECT_EQ(list.shown(), (std::vector<long long>{2}));
  list.model.upsert(item(1, "/a/Holiday.mkv", ItemStatus::Failed, 1));
  EXPECT_EQ(list.shown(), (std::vector<long long>{1, 2}));  // in queue order
  list.model.upsert(item(2, "/a/Holiday 2.mkv", ItemStatus::Pending));
  EXPECT_EQ(list.shown(), (std::vector<long long>{1}));
}

// The selection belongs to the items and not to row numbers. When id 1 goes, id 5 moves from row 4
// to row 3 and must still be selected and current.
TEST(QueueList, SelectionAndCurrentRowSurviveUpdatesRemovalsMovesAndFilters) {
  List list;
  std::vector<QueueItem> items;
  for (long long id = 1; id <= 6; ++id)
    items.push_back(item(id, "/v/" + std::to_string(id) + ".mkv"));
  list.model.sync(items);
  list.select({2, 5}, 5);

  // A status change of a selected row.
  list.model.upsert(item(2, "/v/2.mkv", ItemStatus::Running, 1));
  EXPECT_EQ(list.selected(), (std::vector<long long>{2, 5}));

  // A removal above the selection, as a full resync from the queue.
  items.erase(items.begin());  // id 1
  // After the erase, the first element is id 2. It has to carry the running status from the upsert
  // above, or the sync would set it back to pending.
  items[0] = item(2, "/v/2.mkv", ItemStatus::Running, 1);
  list.model.sync(items);
  EXPECT_EQ(list.selected(), (std::vector<long long>{2, 5}));
  EXPECT_EQ(list.current(), 5);

  // A move: 5 goes above 4 (the queue's order after Up).
  std::swap(items[2], items[3]);  // 2, 3, 5, 4, 6
  // The sync receives the same identifiers in another order. Treating that as removals and
  // insertions would lose the selection of 5.
  list.model.sync(items);
  EXPECT_EQ(list.shown(), (std::vector<long long>{2, 3, 5, 4, 6}));
  EXPECT_EQ(list.selected(), (std::vector<long long>{2, 5}));
  EXPECT_EQ(list.current(), 5);

  // A filter that keeps the selected rows visible, and back.
  list.proxy.set_filter_and_search("All", "/v/");
  // set_filter changes the status filter alone. The search "/v/" stays in force and matches every
  // path here.
  list.proxy.set_filter("Pending");
  EXPECT_EQ(list.selected(), (std::vector<long long>{5}));  // 2 is running: hidden
  list.proxy.set_filter("All");
  // Item 5 was visible under each of these filters, so it remains the current row throughout.
  EXPECT_EQ(list.current(), 5);

  // Removal of selected rows by identifier.
  list.model.remove_ids({5, 99});
  EXPECT_EQ(list.shown(), (std::vector<long long>{2, 3, 4, 6}));
}

TEST(QueueList, ScrollPositionSurvivesChangesBelowAndAFullResync) {
  List list;
  std::vector<QueueItem> items;
  for (long long id = 1; id <= 500; ++id)
    items.push_back(item(id, "/v/" + std::to_string(id) + ".mkv"));
  list.model.sync(items);
  list.view.show();
  // Puts row 250, which is id 251, at the top. The changes that follow all concern later rows
  // (260, 299 and 400), so nothing above the visible part moves.
  list.view.scrollTo(list.proxy.index(250, 0), QAbstractItemView::PositionAtTop);
  // Lets the view finish its pending layout, so that the scroll bar's value is settled before it
  // is read.
  QCoreApplication::processEvents();
  const int position = list.view.verticalScrollBar()->value();
  // At position 0 the comparison at the end would hold even if the view jumped back to the top.
  ASSERT_GT(position, 0);

  items[260].status = ItemStatus::Done;
  items.erase(items.begin() + 400);
  list.model.sync(items);
  list.model.upsert(item(300, "/v/300.mkv", ItemStatus::Failed, 2));
  QCoreApplication::processEvents();
  EXPECT_EQ(list.view.verticalScrollBar()->value(), position);
}

// Even and odd are counted from the first visible row, not from the identifier. When id 1 is
// removed, id 2 moves from row 1 to row 0 and turns from odd to even, while its retry mark stays.
TEST(QueueList, MarksAlternateFromTheTopAndRetryIsKept) {
  List list;
  list.model.sync({item(1, "/v/a.mkv"), item(2, "/v/b.mkv", ItemStatus::Done, 2),
                   item(3, "/v/c.mkv", ItemStatus::Failed, 1), item(4, "/v/d.mkv")});
  auto marks = [&](int row) { return list.proxy.marks(row).join(' ').toStdString(); };
  EXPECT_EQ(marks(0), "evenrow");
  EXPECT_EQ(marks(1), "oddrow retry");          // two attempts, although done
  // A failed item carries the retry mark after a single attempt; the done item above has it
  // because of its two attempts.
  EXPECT_EQ(marks(2), "evenrow retry failed");  // failed
  EXPECT_EQ(marks(3), "oddrow");
  list.model.remove_ids({1});
  EXPECT_EQ(marks(0), "evenrow retry");
  EXPECT_EQ(marks(1), "oddrow retry failed");
  EXPECT_EQ(marks(2), "evenrow");

  // As the checks below show, the colours are in this order: even row, odd row, retry, text,
  // failed.
  list.proxy.set_row_colours({QColor("#101010"), QColor("#202020"), QColor("#303030"),
                              QColor("#eeeeee"), QColor("#502020")});
  EXPECT_EQ(list.proxy.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#303030"));
  // A failed row shows the failed colour, not the retry or the alternate-row one.
  EXPECT_EQ(list.proxy.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#502020"));
  EXPECT_EQ(list.proxy.index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#101010"));
  list.model.upsert(item(4, "/v/d.mkv", ItemStatus::Done));
  // No item has id 5 yet, so it is appended as row 3, an odd row with neither retry nor failed to
  // override its colour.
  list.model.upsert(item(5, "/v/e.mkv"));
  EXPECT_EQ(list.proxy.index(3, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#202020"));
  EXPECT_EQ(list.proxy.index(3, 4).data(Qt::ForegroundRole).value<QColor>(), QColor("#eeeeee"));
}

// Digits are grouped in threes from the right: 999 needs no comma, 1500 gets one and 1234567 gets
// two.
TEST(QueueList, TotalTextGroupsThousands) {
  EXPECT_EQ(visible_total_text(0), "Total: 0");
  EXPECT_EQ(visible_total_text(999), "Total: 999");
  EXPECT_EQ(visible_total_text(1500), "Total: 1,500");
  EXPECT_EQ(visible_total_text(1234567), "Total: 1,234,567");
}

}  // namespace
}  // namespace trevana::test
