// The "Queue & Activity" page: the run buttons (Start, Pause, Stop After File, Force Stop), the
// current-file line with "View Active Jobs", the per-file and queue progress bars, and the inner
// tab set with the queue page and the four text pages (Status Log, Debug Log, History, Progress).
//
// The progress displays are read about four times a second from the core's progress registry
// (redrawn only when its revision moved), never pushed per progress line, so a burst of progress
// costs one repaint. Log text arrives in batches from the bridge.
//
// UI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "app/host.h"
#include "queue/progress_registry.h"
#include "ui/activity/active_encodes_window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace trevana {

class AppCore;
class LogView;
class QueuePage;
class StatusLine;

class QueueActivityPage : public QWidget {
  Q_OBJECT
 public:
  QueueActivityPage(AppCore& core, QWidget* parent = nullptr);

  // Reads the progress snapshot now (the timer does this about every 250 ms).
  void poll_progress();

  void apply_run_buttons(const Host::RunButtons& buttons);
  void apply_progress(const ProgressSnapshot& display);
  void show_active_progress_window();
  ActiveEncodesWindow* active_progress_window() const { return active_window_; }

  // Members other code reaches.
  QPushButton* start_button = nullptr;
  QPushButton* pause_button = nullptr;
  QPushButton* soft_stop_button = nullptr;
  QPushButton* force_stop_button = nullptr;
  // Left of the run buttons: the answers to what the person does on this page (Start on an empty
  // queue, a queue stopped for a problem).
  StatusLine* status_line = nullptr;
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
  std::uint64_t shown_revision_ = 0;  // of the progress snapshot on screen
  QTimer progress_timer_;
  QPointer<ActiveEncodesWindow> active_window_;
};

}  // namespace trevana
