// The one adapter between the core and Qt: implements the host interface on top of the widgets and
// owns the hop onto the Qt event loop. Core threads never touch a widget: they queue work on the
// UI task queue, and `wake_ui_thread` asks the event loop to drain it.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <atomic>

#include "app/host.h"

namespace trevana {

class UiTaskQueue;

class QtHost : public QObject, public Host {
  Q_OBJECT
 public:
  explicit QtHost(QObject* parent = nullptr);

  // Set once the core exists; from then on wake-ups drain this queue on the event loop.
  void attach_queue(UiTaskQueue* queue);

  // Views the host writes to; any may be absent (the window is built in stages).
  void set_status_view(QPlainTextEdit* view) { status_view_ = view; }
  void set_debug_view(QPlainTextEdit* view) { debug_view_ = view; }
  void set_history_view(QPlainTextEdit* view) { history_view_ = view; }

  void wake_ui_thread() override;
  bool has_status_view() const override { return !status_view_.isNull(); }
  void append_status_lines(const std::vector<std::string>& lines) override;
  bool has_debug_view() const override { return !debug_view_.isNull(); }
  void append_debug_lines(const std::vector<std::string>& lines) override;
  void remove_first_debug_lines(int count) override;
  void append_history_text(std::string_view text) override;
  void show_info(std::string_view title, std::string_view message) override;
  void show_warning(std::string_view title, std::string_view message) override;
  void show_error(std::string_view title, std::string_view message) override;
  bool ask_yes_no(std::string_view title, std::string_view message) override;

 private:
  void drain();

  UiTaskQueue* queue_ = nullptr;
  std::atomic<bool> wake_pending_{false};
  QPointer<QPlainTextEdit> status_view_;
  QPointer<QPlainTextEdit> debug_view_;
  QPointer<QPlainTextEdit> history_view_;
};

QString to_qstring(std::string_view utf8);

}  // namespace trevana
