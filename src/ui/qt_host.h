// The bridge between the core and Qt: the one adapter that owns the thread hop onto the Qt event
// loop and implements the host interface on top of the widgets.
//
// Core threads never touch a widget: they queue work on the UI task queue, and `wake_ui_thread`
// (any thread) asks the event loop to drain it. The drain is coalesced (one queued drain however
// many wake-ups) and may be entered again from a modal dialog's event loop opened by a task; each
// task is taken from the queue before it runs, so a nested drain simply continues with the next.
//
// Batching: log text is collected during a drain and inserted into the views once at its end, and
// progress displays are merged into one snapshot that the Queue & Activity page reads on its own
// timer, so a burst of lines or progress costs one insertion and one repaint.
//
// UI thread only, except `wake_ui_thread` and `write_console`.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <optional>

#include "app/host.h"

namespace trevana {

class QueueActivityPage;
class UiTaskQueue;

class QtHost : public QObject, public Host {
  Q_OBJECT
 public:
  explicit QtHost(QObject* parent = nullptr);

  // Set once the core exists; from then on wake-ups drain this queue on the event loop.
  void attach_queue(UiTaskQueue* queue);
  // The page whose widgets show the logs, progress, run buttons and queue rows, and the window
  // that owns dialogs. Either may be absent (the window is built in stages).
  void attach_activity_page(QueueActivityPage* page);
  void set_dialog_owner(QWidget* owner) { dialog_owner_ = owner; }

  // The progress displays merged since the last call, or nothing when none arrived.
  std::optional<ProgressDisplay> take_progress();

  // Runs the queued tasks now and flushes the batched log text (the event loop does this by
  // itself after every wake-up).
  void drain();

  void wake_ui_thread() override;
  bool has_status_view() const override;
  void append_status_line(std::string_view line) override;
  bool has_debug_view() const override;
  void append_debug_text(std::string_view text) override;
  void remove_first_debug_lines(int count) override;
  void append_history_text(std::string_view text) override;
  void set_current_file_label(std::string_view text) override;
  void show_info(std::string_view title, std::string_view message) override;
  void show_warning(std::string_view title, std::string_view message) override;
  void show_error(std::string_view title, std::string_view message) override;
  bool ask_yes_no(std::string_view title, std::string_view message) override;
  void show_progress(const ProgressDisplay& display) override;
  void show_run_buttons(const RunButtons& buttons) override;
  void show_queue_operation(const QueueOperationDisplay& display) override;
  void show_queue_row(const QueueItem& item) override;
  void show_queue_rows(const std::vector<QueueItem>& items) override;
  void set_history_text(std::string_view text) override;
  void set_statistics_text(std::string_view text) override;

 private:
  void flush_logs();
  // Log text written outside a drain (by the UI thread itself) is flushed at the next turn.
  void schedule_flush();
  QWidget* dialog_parent() const;

  UiTaskQueue* queue_ = nullptr;
  std::atomic<bool> wake_pending_{false};
  bool flush_pending_ = false;
  int drain_depth_ = 0;
  QPointer<QueueActivityPage> page_;
  QPointer<QWidget> dialog_owner_;
  QString pending_status_;
  QString pending_debug_;
  std::optional<ProgressDisplay> pending_progress_;
};

QString to_qstring(std::string_view utf8);

}  // namespace trevana
