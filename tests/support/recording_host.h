// A host for tests: records everything the core shows, answers questions from a script.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"

namespace trevana::test {

class RecordingHost : public Host {
 public:
  struct Dialog {
    std::string kind;  // "info", "warning", "error", "question"
    std::string title;
    std::string message;
  };

  bool status_view = true;
  bool debug_view = true;
  bool echo_console = false;

  void wake_ui_thread() override { ++wakes; }
  void write_console(std::string_view line) override;
  bool has_status_view() const override { return status_view; }
  void append_status_lines(const std::vector<std::string>& lines) override {
    status_lines.insert(status_lines.end(), lines.begin(), lines.end());
    ++status_batches;
  }
  bool has_debug_view() const override { return debug_view; }
  void append_debug_lines(const std::vector<std::string>& lines) override;
  void remove_first_debug_lines(int count) override;
  void append_history_text(std::string_view text) override { history += text; }
  void show_feedback(std::string_view line) override { feedback_lines.emplace_back(line); }
  std::vector<std::string> feedback_lines;
  void show_info(std::string_view t, std::string_view m) override;
  void show_warning(std::string_view t, std::string_view m) override;
  void show_error(std::string_view t, std::string_view m) override;
  bool ask_yes_no(std::string_view t, std::string_view m) override;
  std::optional<std::string> choose_folder(std::string_view title) override;

  // Lines of the debug view (split at line breaks, as a text widget holds them).
  std::vector<std::string> debug_lines;
  std::vector<std::string> status_lines;
  int status_batches = 0;                  // append_status_lines calls
  std::vector<std::string> console_lines;  // guarded by console_mutex (any thread writes)
  std::string history;
  std::atomic<int> wakes{0};  // from any thread
  std::vector<Dialog> dialogs;
  std::deque<bool> answers;  // answers to ask_yes_no, in order; "no" when empty
  // Answers to choose_folder, in order; nothing (cancelled) when empty. The titles asked for.
  std::deque<std::optional<std::string>> folder_answers;
  std::vector<std::string> folder_titles;
  std::mutex console_mutex;

  std::vector<std::string> console_snapshot();

  // The task progress dialog: every begin/update/end call in order.
  struct TaskProgressEvent {
    std::string kind;   // "begin", "update", "end"
    std::string title;  // "begin" only
    std::string text;
    std::optional<double> percent;
  };
  void begin_task_progress(std::string_view title, std::string_view text) override;
  void update_task_progress(std::string_view text, std::optional<double> percent) override;
  void end_task_progress() override;
  std::vector<TaskProgressEvent> task_progress;

  // Every run-button refresh and queue-tool display, in order.
  void show_run_buttons(const RunButtons& buttons) override { run_buttons.push_back(buttons); }
  void show_queue_operation(const QueueOperationDisplay& display) override {
    queue_operation_displays.push_back(display);
  }
  std::vector<RunButtons> run_buttons;
  std::vector<QueueOperationDisplay> queue_operation_displays;

  // History and statistics views replaced as a whole (`history` is shared with
  // append_history_text).
  void set_history_text(std::string_view text) override { history = text; }
  void set_statistics_text(std::string_view text) override { statistics = text; }
  std::string statistics;
};

}  // namespace trevana::test
