// The "Queue" page of Queue & Activity: the Default Output line, the queue list with its status
// filter and search, the queue operation buttons with their file and folder choosers, the Max
// retries and Parallel boxes, and the queue tools' status line with its progress bar.
//
// The page decides nothing about the queue: every button hands what the user chose (files, a
// folder, the selected identifiers) to the core's queue operations, and the list shows what the
// queue's change events say. UI thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/host.h"
#include "queue/queue_change_feed.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeView;

namespace trevana {

class AppCore;
class QueueListModel;
class QueueViewProxy;
class StatusLine;
struct QueueItem;
struct QueueRowColours;

class QueuePage : public QWidget {
  Q_OBJECT
 public:
  QueuePage(AppCore& core, QWidget* parent = nullptr);

  // --- What the core shows (through the bridge) ---
  // One change of the queue, in the order the queue made them (the page's change feed calls it).
  void apply_queue_change(const QueueChange& change);
  void show_queue_operation(const Host::QueueOperationDisplay& display);
  // The row colours of the current theme, and the icons' ink (the theme's foreground).
  void apply_row_colours(const QueueRowColours& colours);
  void set_icon_colour(const QColor& colour);
  // While another program owns the queue, nothing here may change it.
  void set_queue_changes_enabled(bool enabled);

  // --- Actions (the buttons' handlers; public for tests and for the other pages) ---
  void queue_add_files();
  void queue_add_folder();
  void queue_search();
  void queue_clear_search();
  void queue_select_all();
  void browse_dest();
  // Applies a search text as the search dialog's "Search"/"Clear" do (trimmed; empty clears).
  void apply_search(const QString& text);
  // Opens the details of the first selected row (the double-click handler).
  void on_queue_select();

  // The selected rows' identifiers in list order, and in the order they were selected.
  std::vector<long long> selected_ids() const;
  std::vector<long long> selected_ids_in_selection_order() const;

  QueueListModel* model() const { return model_; }
  QueueViewProxy* proxy() const { return proxy_; }

  // Members other code reaches.
  QLineEdit* dest_entry = nullptr;
  QTreeView* queue_list = nullptr;
  QPushButton* queue_pick_files_button = nullptr;
  QPushButton* queue_batch_folder_button = nullptr;
  QPushButton* remove_button = nullptr;
  QPushButton* up_button = nullptr;
  QPushButton* down_button = nullptr;
  QPushButton* retry_failed_button = nullptr;
  QPushButton* clear_queue_button = nullptr;
  QPushButton* sync_plan_button = nullptr;
  QPushButton* select_all_button = nullptr;
  QPushButton* force_run_button = nullptr;
  QSpinBox* max_retries_spin = nullptr;
  QSpinBox* parallel_spin = nullptr;
  QComboBox* queue_filter_combo = nullptr;
  QImage queue_search_icon;
  QImage queue_clear_search_icon;
  QPushButton* queue_search_button = nullptr;
  QPushButton* queue_clear_search_button = nullptr;
  QLabel* queue_visible_total = nullptr;
  StatusLine* queue_action_status = nullptr;  // a long add report is cut to the width
  QProgressBar* queue_action_progress = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* build_settings_block();
  void update_visible_total();
  void refresh_filter();

  AppCore& core_;
  QueueListModel* model_ = nullptr;
  QueueViewProxy* proxy_ = nullptr;
  std::unique_ptr<QueueChangeFeed> changes_;
  bool operation_buttons_enabled_ = true;
  bool queue_changes_enabled_ = true;
};

// "Total: {n}" with a comma between each group of three digits.
QString visible_total_text(long long count);

}  // namespace trevana
