// The bridge between the core and Qt: the one adapter that owns the thread hop onto the Qt event
// loop and implements the host interface on top of the widgets.
//
// Core threads never touch a widget: they queue work on the UI task queue, and `wake_ui_thread`
// (any thread) asks the event loop to drain it. The drain is coalesced (one queued drain however
// many wake-ups), time-boxed and paced: one slice per event-loop turn, at most one slice per
// frame (about 60 a second), then the window paints and the next slice follows. Eight encoders
// write lines hundreds of times a second; draining each as it comes would repaint the logs as
// often, for nothing the eye could see. It may be entered again from a modal dialog's event loop opened by a task
// (UiTaskQueue::drain is re-entrant).
//
// Batching: log lines reach the views in batches from the drain (one insertion per view and
// batch); the progress displays are pulled by the Queue & Activity page from the core's progress
// registry on its own timer, so a burst of progress costs one repaint.
//
// UI thread only, except `wake_ui_thread` and `write_console`.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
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
  // Where feedback lines go: the window shows them on the status line of the page in front.
  void set_feedback_view(std::function<void(const QString&)> show) {
    feedback_view_ = std::move(show);
  }

  // Runs everything queued now, without a time box (tests; the event loop drains by itself after
  // every wake-up).
  void drain();

  void wake_ui_thread() override;
  bool has_status_view() const override;
  void append_status_lines(const std::vector<std::string>& lines) override;
  bool has_debug_view() const override;
  void append_debug_lines(const std::vector<std::string>& lines) override;
  void remove_first_debug_lines(int count) override;
  void append_history_text(std::string_view text) override;
  void show_feedback(std::string_view line) override;
  void show_info(std::string_view title, std::string_view message) override;
  void show_warning(std::string_view title, std::string_view message) override;
  void show_error(std::string_view title, std::string_view message) override;
  bool ask_yes_no(std::string_view title, std::string_view message) override;
  std::optional<std::string> choose_folder(std::string_view title) override;
  void show_run_buttons(const RunButtons& buttons) override;
  void show_queue_operation(const QueueOperationDisplay& display) override;
  void set_history_text(std::string_view text) override;
  void set_statistics_text(std::string_view text) override;

 private:
  // One time-boxed slice; wakes again while work is left.
  void drain_slice();
  QWidget* dialog_parent() const;

  UiTaskQueue* queue_ = nullptr;
  std::atomic<bool> wake_pending_{false};
  QElapsedTimer since_last_slice_;
  QTimer pace_timer_;
  QPointer<QueueActivityPage> page_;
  QPointer<QWidget> dialog_owner_;
  std::function<void(const QString&)> feedback_view_;
};

QString to_qstring(std::string_view utf8);

}  // namespace trevana
