/*
 * Wires the queue's list, buttons and small settings to the core, in a loop that runs one way. A
 * button hands paths or identifiers to the core's operations and leaves the rows alone; the queue
 * then reports a change, apply_queue_change puts it into the list model, and the proxy decides
 * which rows the tree view shows. The status filter takes a similar detour: the combo is bound to
 * a setting, and a subscription on that setting updates the proxy. Two flags, one for queue
 * ownership and one for a running operation, together decide which buttons are enabled.
 */
#include "ui/queue/queue_page.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "app/runtime_layout.h"
#include "core/app_core.h"
#include "ui/binding/bindable.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/line_edit_binder.h"
#include "ui/binding/spin_box_binder.h"
#include "ui/dialogs/search_dialog.h"
#include "ui/frame/status_line.h"
#include "ui/qt_host.h"
#include "ui/queue/details_window.h"
#include "ui/queue/queue_list_model.h"
#include "ui/queue/queue_view_proxy.h"
#include "ui/queue/toolbar_icons.h"
#include "ui/style_role.h"
#include "views/queue_view.h"

namespace trevana {

namespace {

QLabel* muted_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  set_style_role(label, "Muted");
  return label;
}

// The fixed 22 pixel square leaves 3 pixels around the 16 pixel icon. Without a focus policy the
// button takes no keyboard focus, so a click on it leaves the focus where it was, for example in
// the list.
QPushButton* icon_button(const QImage& icon, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("queue_icon_button"));
  button->setFlat(true);
  button->setFixedSize(22, 22);
  button->setIcon(QIcon(QPixmap::fromImage(icon)));
  button->setIconSize(QSize(16, 16));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  set_style_role(button, "QueueIcon");
  return button;
}

// A screen reader names the control by its caption, without the colon.
void name_by_caption(QLabel* caption, QWidget* control) {
  caption->setBuddy(control);
  // At most one trailing colon is dropped: "Filter:" names its control "Filter", while "Default
  // Output" is used as it stands.
  QString name = caption->text();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  control->setAccessibleName(name);
}

// Measured with the widget's own font, so minimum widths grow with a larger one. With a "0" 7
// pixels wide, three characters take 21, and a spin box that adds 40 gets at least 61.
int char_width(const QWidget* widget, int chars) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace

QString visible_total_text(long long count) { return to_qstring(queue_total_text(count)); }

// The page keeps a reference to the core, and its button handlers and setting subscription use it
// later, so the core must outlive the page.
QueuePage::QueuePage(AppCore& core, QWidget* parent) : QWidget(parent), core_(core) { build(); }

// The grid has eight columns. The output line, the list and the status line span them all, the
// operation buttons fill columns 0 to 4 of rows 2 and 3, and the settings block stands in column 5
// beside them.
void QueuePage::build() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);

  // Row 0: the Default Output line.
  auto* output_line = new QWidget(this);
  auto* output_grid = new QGridLayout(output_line);
  output_grid->setContentsMargins(0, 0, 0, 0);
  output_grid->setHorizontalSpacing(8);
  output_grid->setVerticalSpacing(2);
  QLabel* output_caption = muted_label(QStringLiteral("Default Output"), output_line);
  output_grid->addWidget(output_caption, 0, 0);
  dest_entry = new QLineEdit(output_line);
  name_by_caption(output_caption, dest_entry);
  dest_entry->setObjectName(QStringLiteral("dest_folder"));
  // The entry is tied to the setting, so browse_dest can write the setting and need not touch the
  // entry.
  bind_line_edit(dest_entry, bind_text(core_.settings.at(setting::dest_folder)));
  output_grid->addWidget(dest_entry, 0, 1);
  auto* pick = new QPushButton(QStringLiteral("Pick"), output_line);
  connect(pick, &QPushButton::clicked, this, &QueuePage::browse_dest);
  output_grid->addWidget(pick, 0, 2);
  output_grid->addWidget(muted_label(QStringLiteral("Blank = save beside source."), output_line), 1,
                         0, 1, 3);
  output_grid->setColumnStretch(1, 1);
  grid->addWidget(output_line, 0, 0, 1, 8);

  // Row 1: the list.
  model_ = new QueueListModel(this);
  proxy_ = new QueueViewProxy(model_, this);
  // The rows follow the queue's change events; the feed is there before the first snapshot, so
  // nothing made in between is missed (a change already in the snapshot applies again harmlessly).
  changes_ = std::make_unique<QueueChangeFeed>(
      core_.queue, core_.ui, [this](const QueueChange& change) { apply_queue_change(change); });
  model_->sync(core_.queue.snapshot());
  queue_list = new QTreeView(this);
  queue_list->setObjectName(QStringLiteral("queue_list"));
  // The view sees the proxy and not the model, so its row numbers count visible rows only. They
  // must go through mapToSource before they are used on model_.
  queue_list->setModel(proxy_);
  queue_list->setRootIsDecorated(false);
  queue_list->setItemsExpandable(false);
  queue_list->setUniformRowHeights(true);  // constant-time layout for long queues
  queue_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  queue_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  queue_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  queue_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  queue_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // "Output Path" takes the rest of the width, so that row colours reach the right edge.
  queue_list->header()->setStretchLastSection(true);
  queue_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < QueueListModel::ColumnCount; ++column) {
    // A theme's bolder heading font may need more than the given width: never clip a heading.
    queue_list->setColumnWidth(column, std::max(QUEUE_COLUMNS[static_cast<size_t>(column)].width,
                                                queue_list->header()->sectionSizeHint(column)));
  }
  // Ten rows where there is room, but the list gives way first on a small screen: it takes the
  // page's spare height and keeps at least three rows, so nothing below it is ever pushed over it.
  queue_list->setMinimumHeight(queue_list->header()->sizeHint().height() + 3 * 30 +
                               2 * queue_list->frameWidth());
  queue_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The filter lets eventFilter see the list's key presses before the list handles them.
  queue_list->installEventFilter(this);
  // The clicked index is not passed on: the handler works from the selection and picks its topmost
  // row.
  connect(queue_list, &QTreeView::doubleClicked, this, [this] { on_queue_select(); });
  grid->addWidget(queue_list, 1, 0, 1, 8);

  // Rows 2 and 3: the operation buttons.
  auto button = [this, grid](const char* text, int row, int column, auto handler) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    // The page is the connection's context object, so the handler is disconnected when the page is
    // destroyed and cannot run on a dead page.
    connect(b, &QPushButton::clicked, this, handler);
    grid->addWidget(b, row, column);
    return b;
  };
  // The handlers below capture this object by reference and use it on later clicks. It must exist
  // before the page is built and stay the same object while the page lives.
  QueueOperations& ops = *core_.operations;
  queue_pick_files_button = button("Pick Files", 2, 0, [this] { queue_add_files(); });
  set_style_role(queue_pick_files_button, "Primary");
  queue_batch_folder_button = button("Batch Folder", 2, 1, [this] { queue_add_folder(); });
  remove_button =
      button("Remove", 2, 2, [this, &ops] { ops.queue_remove_selected(selected_ids()); });
  up_button = button("Up", 2, 3, [this, &ops] { ops.queue_move_up(selected_ids()); });
  down_button = button("Down", 2, 4, [this, &ops] { ops.queue_move_down(selected_ids()); });
  retry_failed_button = button("Retry Failed", 3, 0, [&ops] { ops.queue_retry_failed(); });
  clear_queue_button = button("Clear Queue", 3, 1, [&ops] { ops.queue_clear(); });
  set_style_role(clear_queue_button, "Danger");
  // Passes the identifiers in selection order, where Remove, Up, Down and Force Run pass them in
  // list order. Swapping the two helpers would change the order the operation receives.
  sync_plan_button = button("Sync Plan", 3, 2, [this, &ops] {
    ops.queue_sync_plan_selected(selected_ids_in_selection_order());
  });
  select_all_button = button("Select All", 3, 3, [this] { queue_select_all(); });
  force_run_button =
      button("Force Run", 3, 4, [this, &ops] { ops.queue_force_run_selected(selected_ids()); });
  // Spans both button rows and is aligned to the top left, so the block keeps its own size and
  // does not stretch with its cell.
  grid->addWidget(build_settings_block(), 2, 5, 2, 1, Qt::AlignTop | Qt::AlignLeft);

  // Row 4: the queue tools' status.
  auto* status_line = new QHBoxLayout();
  status_line->setSpacing(10);
  queue_action_status = new StatusLine(this, /*clear_after_ms=*/0);
  queue_action_status->show_message(QStringLiteral("Queue tools ready"));
  queue_action_status->setObjectName(QStringLiteral("queue_action_status"));
  // The words take the width (an add report is a long line); the bar only shows that work goes on.
  status_line->addWidget(queue_action_status, 1);
  queue_action_progress = new QProgressBar(this);
  queue_action_progress->setObjectName(QStringLiteral("queue_action_progress"));
  // This is the range for a known percentage; show_queue_operation switches to an empty range and
  // back as reports come with or without one.
  queue_action_progress->setRange(0, 100);
  queue_action_progress->setValue(0);
  queue_action_progress->setTextVisible(false);
  queue_action_progress->setFixedWidth(260);
  status_line->addWidget(queue_action_progress);
  grid->addLayout(status_line, 4, 0, 1, 8);

  // Row 1 takes the spare height for the list. Column 7 holds no button, so giving it the spare
  // width keeps the buttons from being pulled apart.
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(7, 1);

  // Listening to the proxy covers both causes of a new total: rows the queue adds or removes, and
  // rows a filter or search shows or hides. These two signals share one signature, which lets a
  // single loop connect them; the two below have other parameters and are connected one by one.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(proxy_, signal, this, &QueuePage::update_visible_total);
  }
  connect(proxy_, &QAbstractItemModel::modelReset, this, &QueuePage::update_visible_total);
  connect(proxy_, &QAbstractItemModel::layoutChanged, this, &QueuePage::update_visible_total);
}

QWidget* QueuePage::build_settings_block() {
  auto* block = new QWidget(this);
  auto* rows = new QVBoxLayout(block);
  rows->setContentsMargins(12, 0, 0, 0);
  rows->setSpacing(8);

  auto* first = new QHBoxLayout();
  first->setSpacing(6);
  auto* retries_caption = new QLabel(QStringLiteral("Max retries:"), block);
  first->addWidget(retries_caption);
  max_retries_spin = new QSpinBox(block);
  max_retries_spin->setObjectName(QStringLiteral("max_retries"));
  max_retries_spin->setRange(0, 10);
  // The range is set before the binding, so a value the binding puts in is already held to 0 to
  // 10: a stored 14 would show as 10.
  bind_spin_box(max_retries_spin, bind_integer(core_.settings.at(setting::max_retries)));
  first->addWidget(max_retries_spin);
  first->addSpacing(14);
  auto* parallel_caption = new QLabel(QStringLiteral("Parallel:"), block);
  first->addWidget(parallel_caption);
  parallel_spin = new QSpinBox(block);
  parallel_spin->setObjectName(QStringLiteral("concurrent_encodes"));
  // Starts at 1 and not at 0 like the retries: no retries is a valid choice, but no parallel job
  // is not offered.
  parallel_spin->setRange(1, 8);
  bind_spin_box(parallel_spin, bind_integer(core_.settings.at(setting::concurrent_encodes)));
  first->addWidget(parallel_spin);
  first->addStretch(1);
  for (QSpinBox* spin : {max_retries_spin, parallel_spin}) {
    spin->setMinimumWidth(char_width(spin, 3) + 40);  // three characters plus the arrows
  }
  rows->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(0);
  auto* filter_caption = new QLabel(QStringLiteral("Filter:"), block);
  second->addWidget(filter_caption);
  second->addSpacing(6);
  queue_filter_combo = new QComboBox(block);
  queue_filter_combo->setObjectName(QStringLiteral("queue_filter_combo"));
  queue_filter_combo->setMinimumWidth(char_width(queue_filter_combo, 10) + 30);
  Setting& filter = core_.settings.at(setting::queue_filter);
  bind_combo(queue_filter_combo, bind_text(filter),
             {"All", "Done", "Running", "Pending", "Failed", "Skipped"});
  // The filter is applied from the setting and not from the combo's own signal, so a change made
  // to the setting elsewhere reaches the list too.
  const int token = filter.subscribe([this](Setting&) { refresh_filter(); });
  // The setting lives longer than the page, so the subscription has to end with it or the next
  // change would call into a destroyed page. The signal comes from the QObject destructor, when
  // the page's own members are already gone; that is why the handler captures the setting and the
  // token but not the page.
  connect(this, &QObject::destroyed, [&filter, token] { filter.unsubscribe(token); });
  second->addWidget(queue_filter_combo);
  second->addSpacing(10);

  // The icons are images drawn in one fixed ink and do not follow a palette change. The palette
  // gives the first colour, and set_icon_colour draws them again for a theme.
  queue_search_icon =
      make_queue_toolbar_icon(QStringLiteral("search"), palette().windowText().color());
  queue_clear_search_icon =
      make_queue_toolbar_icon(QStringLiteral("clear"), palette().windowText().color());
  queue_search_button = icon_button(queue_search_icon, block);
  queue_search_button->setObjectName(QStringLiteral("queue_search_button"));
  queue_search_button->setToolTip(QStringLiteral("Search Queue"));
  // The button shows an icon and no text, so a screen reader has no caption to read unless a name
  // is given here.
  queue_search_button->setAccessibleName(QStringLiteral("Search Queue"));
  connect(queue_search_button, &QPushButton::clicked, this, &QueuePage::queue_search);
  second->addWidget(queue_search_button);
  second->addSpacing(12);
  queue_visible_total = muted_label(QStringLiteral("Total: 0"), block);
  queue_visible_total->setObjectName(QStringLiteral("queue_visible_total"));
  second->addWidget(queue_visible_total);
  second->addSpacing(4);
  queue_clear_search_button = icon_button(queue_clear_search_icon, block);
  queue_clear_search_button->setObjectName(QStringLiteral("queue_clear_search_button"));
  queue_clear_search_button->setToolTip(QStringLiteral("Clear search"));
  queue_clear_search_button->setAccessibleName(QStringLiteral("Clear search"));
  // Hidden until apply_search sets a search that is not empty.
  queue_clear_search_button->hide();
  connect(queue_clear_search_button, &QPushButton::clicked, this, &QueuePage::queue_clear_search);
  second->addWidget(queue_clear_search_button);
  second->addStretch(1);
  rows->addLayout(second);
  name_by_caption(retries_caption, max_retries_spin);
  name_by_caption(parallel_caption, parallel_spin);
  name_by_caption(filter_caption, queue_filter_combo);
  return block;
}

// --- What the core shows ---------------------------------------------------------------------

void QueuePage::apply_queue_change(const QueueChange& change) {
  // Inserts and updates share one path because insert_at rewrites the row of an item already
  // shown. The positions run parallel to the items and are applied in order, so a later one counts
  // the rows inserted before it: in [A, B], X at 1 and then Y at 2 give [A, X, Y, B].
  switch (change.kind) {
    case QueueChange::Kind::inserted:
    case QueueChange::Kind::updated:
      for (size_t i = 0; i < change.items.size(); ++i)
        model_->insert_at(static_cast<int>(change.positions[i]), change.items[i]);
      break;
    case QueueChange::Kind::removed:
      // Removal goes by identifier, so it does not depend on row positions.
      model_->remove_ids(change.ids);
      break;
    // The moves are replayed on a copy of the rows and the result is synced once, so the view sees
    // one new order and not every step.
    case QueueChange::Kind::moved: {
      std::vector<QueueItem> items;
      items.reserve(static_cast<size_t>(model_->rowCount()));
      for (int row = 0; row < model_->rowCount(); ++row) items.push_back(model_->item_at(row));
      for (const QueueMove& move : change.moves) {
        // Both ends are checked before the list is touched, since an index past the end would make
        // the erase or insert undefined. A move that does not fit is skipped and the rest still
        // apply.
        if (move.from >= items.size() || move.to >= items.size()) continue;
        QueueItem moved = std::move(items[move.from]);
        // The item is taken out first, so the target is its final position: moving 0 to 2 in [A,
        // B, C, D] leaves [B, C, D] and then gives [B, C, A, D]. A target at the last position
        // inserts at the end of the shortened list.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(move.from));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(move.to), std::move(moved));
      }
      model_->sync(items);
      break;
    }
    case QueueChange::Kind::reset:
      // Even a full replacement goes through sync, so rows whose items remain keep their
      // selection.
      model_->sync(change.items);
      break;
  }
}

void QueuePage::show_queue_operation(const Host::QueueOperationDisplay& display) {
  queue_action_status->show_message(to_qstring(display.text));
  if (display.percent) {
    queue_action_progress->setRange(0, 100);
    // Values outside 0 to 100 are clamped and fractions are cut off, so 99.9 shows as 99.
    queue_action_progress->setValue(static_cast<int>(std::clamp(*display.percent, 0.0, 100.0)));
  } else {
    queue_action_progress->setRange(0, 0);  // animated
  }
  operation_buttons_enabled_ = display.operation_buttons_enabled;
  // Passes the ownership flag back unchanged, so that the buttons are worked out again with the
  // new operation flag.
  set_queue_changes_enabled(queue_changes_enabled_);
}

void QueuePage::apply_row_colours(const QueueRowColours& colours) {
  proxy_->set_row_colours(colours);
}

void QueuePage::set_icon_colour(const QColor& colour) {
  queue_search_icon = make_queue_toolbar_icon(QStringLiteral("search"), colour);
  queue_clear_search_icon = make_queue_toolbar_icon(QStringLiteral("clear"), colour);
  queue_search_button->setIcon(QIcon(QPixmap::fromImage(queue_search_icon)));
  queue_clear_search_button->setIcon(QIcon(QPixmap::fromImage(queue_clear_search_icon)));
}

// Adding, retrying, Sync Plan and Force Run need both flags, while Remove, Up, Down and Clear
// Queue need only the ownership flag. During an operation that turns its buttons off, an owned
// queue can therefore still be reordered and cleared. Select All is left alone, as it changes no
// item.
void QueuePage::set_queue_changes_enabled(bool enabled) {
  queue_changes_enabled_ = enabled;
  const bool operations = enabled && operation_buttons_enabled_;
  for (QPushButton* b : {queue_pick_files_button, queue_batch_folder_button, retry_failed_button,
                         sync_plan_button, force_run_button}) {
    b->setEnabled(operations);
  }
  for (QPushButton* b : {remove_button, up_button, down_button, clear_queue_button}) {
    b->setEnabled(enabled);
  }
}

// --- Actions ---------------------------------------------------------------------------------

void QueuePage::queue_add_files() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Select videos"), QString(),
      // "*" and not "*.*": a file without an ending may hold a video too.
      to_qstring("Video files (" + video_name_patterns() + ");;All files (*)"));
  // A cancelled dialog gives an empty list, and the core is then not called.
  if (files.isEmpty()) return;
  std::vector<std::string> chosen;
  chosen.reserve(static_cast<size_t>(files.size()));
  // toStdString gives UTF-8, so names in any script reach the core unchanged.
  for (const QString& file : files) chosen.push_back(file.toStdString());
  core_.operations->queue_add_files(chosen);
}

void QueuePage::queue_add_folder() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder containing videos"));
  if (folder.isEmpty()) return;
  core_.operations->queue_add_folder(folder.toStdString());
}

void QueuePage::browse_dest() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder"));
  if (folder.isEmpty()) return;
  core_.settings.at(setting::dest_folder).set(folder.toStdString());
}

// The dialog starts from the current search. No answer leaves that search in place, whereas an
// answer with empty text clears it.
void QueuePage::queue_search() {
  const auto answer = SearchDialog::ask(window(), proxy_->search());
  if (answer) apply_search(*answer);
}

void QueuePage::apply_search(const QString& text) {
  // Trimming comes first, so a text of blanks only counts as no search and also hides the clear
  // button.
  const QString search = text.trimmed();
  queue_clear_search_button->setVisible(!search.isEmpty());
  proxy_->set_search(search);
  update_visible_total();
}

void QueuePage::queue_clear_search() { apply_search(QString()); }

void QueuePage::refresh_filter() {
  proxy_->set_filter(to_qstring(core_.settings.get(setting::queue_filter)));
  update_visible_total();
}

void QueuePage::update_visible_total() {
  // Counts the proxy's rows, so with a filter or search on, the total is that of the visible rows.
  queue_visible_total->setText(visible_total_text(proxy_->rowCount()));
}

void QueuePage::queue_select_all() {
  const int rows = proxy_->rowCount();
  if (rows == 0) return;
  queue_list->selectAll();
  // NoUpdate moves the current row to the top without touching the selection just made; a
  // selecting flag here could reduce it to one row.
  queue_list->selectionModel()->setCurrentIndex(proxy_->index(0, 0), QItemSelectionModel::NoUpdate);
  queue_list->setFocus();
  core_.operations->queue_select_all(rows);
}

void QueuePage::on_queue_select() {
  const QModelIndexList rows = queue_list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // selectedRows promises no order, so the topmost row is searched for: with rows 7, 2 and 5
  // selected, row 2 is opened.
  QModelIndex first = rows.front();
  for (const auto& index : rows) {
    if (index.row() < first.row()) first = index;
  }
  show_queue_details_popup(window(), core_, first.data(QueueListModel::ItemIdRole).toLongLong());
}

std::vector<long long> QueuePage::selected_ids() const {
  QModelIndexList rows = queue_list->selectionModel()->selectedRows();
  std::vector<std::pair<int, long long>> ordered;
  ordered.reserve(static_cast<size_t>(rows.size()));
  for (const auto& index : rows) {
    // Sorting by source row gives queue order, whatever order the rows were clicked in. The
    // identifier travels with its row number in the pair, so the sort keeps them together.
    const int source_row = proxy_->mapToSource(index).row();
    ordered.emplace_back(source_row, model_->id_at(source_row));
  }
  std::sort(ordered.begin(), ordered.end());
  std::vector<long long> ids;
  ids.reserve(ordered.size());
  for (const auto& [row, id] : ordered) ids.push_back(id);
  return ids;
}

std::vector<long long> QueuePage::selected_ids_in_selection_order() const {
  std::vector<long long> ids;
  std::unordered_set<long long> seen;
  // Ranges are taken in the order the selection holds them, and the rows within one from top to
  // bottom: a range of rows 5 to 6 followed by row 2 gives 5, 6, 2. The set keeps a row covered by
  // several ranges from being listed twice.
  for (const QItemSelectionRange& range : queue_list->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      const long long id = proxy_->index(row, 0).data(QueueListModel::ItemIdRole).toLongLong();
      if (seen.insert(id).second) ids.push_back(id);
    }
  }
  return ids;
}

bool QueuePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == queue_list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
    // The list's built-in select-all would skip the rest of queue_select_all, such as moving the
    // current row and telling the core the count.
    queue_select_all();
    return true;  // the list's own Ctrl+A is suppressed
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace trevana
