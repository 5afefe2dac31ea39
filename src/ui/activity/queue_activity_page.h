// The "Queue & Activity" page: the run buttons (Start, Pause, Stop After File, Force Stop), the
// current-file line with "View Active Jobs", the per-file and queue progress bars, and the inner
// tab set with the queue page and the four text pages (Status Log, Debug Log, History, Progress).
//
// The progress displays are read about four times a second from the newest snapshot the bridge
// holds, never pushed per progress line, so a burst of progress costs one repaint. Log text
// arrives in batches from the bridge.
//
// UI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/host.h"
#include "ui/activity/active_encodes_window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace trevana {

class AppCore;
class LogView;
class QueuePage;

class QueueActivityPage : public QWidget {
  Q_OBJECT
 public:
  // Reads the newest progress snapshot: nothing when it has not changed since the last read.
  using ProgressSource = std::function<std::optional<ProgressDisplay>()>;

  QueueActivityPage(AppCore& core, QWidget* parent = nullptr);

  void set_progress_source(ProgressSource source) { progress_source_ = std::move(source); }
  // Reads the progress snapshot now (the timer does this about every 250 ms).
  void poll_progress();

  void apply_run_buttons(const Host::RunButtons& buttons);
  void apply_progress(const ProgressDisplay& display);
  void show_active_progress_window();
  ActiveEncodesWindow* active_progress_window() const { return active_window_; }

  // Members other code reaches.
  QPushButton* start_button = nullptr;
  QPushButton* pause_button = nullptr;
  QPushButton* soft_stop_button = nullptr;
  QPushButton* force_stop_button = nullptr;
  QLabel* current_file_label = nullptr;
  QPushButton* active_progress_button = nullptr;
  QProgressBar* progress = nullptr;
  QLabel* progress_percent_label = nullptr;
  QProgressBar* total_progress = nullptr;
  QLabel* total_progress_percent_label = nullptr;
  QTabWidget* tab_control = nullptr;
  QueuePage* queue_page = nullptr;
  LogView* status_tab = nullptr;
  LogView* debug_tab = nullptr;
  LogView* history_tab = nullptr;
  LogView* stats_tab = nullptr;

 private:
  AppCore& core_;
  ProgressSource progress_source_;
  QTimer progress_timer_;
  QPointer<ActiveEncodesWindow> active_window_;
};

}  // namespace trevana
