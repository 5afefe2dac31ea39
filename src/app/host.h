// The host interface: everything the core asks of the program it runs in (the Qt window, the
// command-line front end, or a recording host in tests).
//
// Threads: `wake_ui_thread` and `write_console` may be called from any thread. Every other member
// is called on the UI thread only, through the UI task queue (ui_tasks.h); hosts never see a core
// thread in a widget.
//
// What the core pushes and what the host pulls: log lines arrive in batches from the UI task
// queue's drain (the host drains when woken, in time-boxed slices). The progress displays are not
// pushed at all: the host reads ProgressRegistry::progress_snapshot on a timer (queue/
// progress_registry.h). The queue list follows the queue's change events (QueueChangeFeed in
// queue/queue_change_feed.h), one row at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

class Host {
 public:
  virtual ~Host() = default;

  // Work was queued for the UI thread: the host should drain the UI task queue soon (a window host
  // with UiTaskQueue::drain in time-boxed slices, again while it says work is left). Any thread;
  // the queue wakes once until the next drain starts.
  virtual void wake_ui_thread() {}

  // Verbose output (the standard-output copy of the debug log and start-up notes).
  virtual void write_console(std::string_view line);

  // Status log view ("short user-facing lines"): appends each line and a line break, in order,
  // then scrolls to the end. Lines logged while the view does not exist are dropped.
  virtual bool has_status_view() const { return false; }
  virtual void append_status_lines(const std::vector<std::string>& lines) {}

  // Debug log view. `append_debug_lines` appends each entry as one line (an entry holds no line
  // break) and scrolls to the end; `remove_first_debug_lines` deletes lines from the top. The
  // activity log keeps the view under its line cap with these two (it may remove first and
  // append after, or drop lines from a batch that the cap would remove at once).
  virtual bool has_debug_view() const { return false; }
  virtual void append_debug_lines(const std::vector<std::string>& lines) {}
  virtual void remove_first_debug_lines(int count) {}

  // The answer to something the person just did (Start on an empty queue, a cleanup, Help, the
  // queue stopping for a problem), shown where they are looking: the status line of the page in
  // front. The same line is in the status log already; a host without pages does nothing.
  virtual void show_feedback(std::string_view line) {}

  // History view: text appended exactly as given.
  virtual void append_history_text(std::string_view text) {}

  // Dialogs. Hosts without a window answer from their own policy (the CLI prints and says no).
  virtual void show_info(std::string_view title, std::string_view message) {}
  virtual void show_warning(std::string_view title, std::string_view message) {}
  virtual void show_error(std::string_view title, std::string_view message) {}
  virtual bool ask_yes_no(std::string_view title, std::string_view message) { return false; }
  // A folder chooser with this title; nothing when the user cancels. Hosts without a window answer
  // from their own policy (the CLI from its command line).
  virtual std::optional<std::string> choose_folder(std::string_view title) { return std::nullopt; }

  // A progress dialog for work that runs on the UI thread itself and blocks it (the AI engine
  // download and unpacking). `begin_task_progress` opens it; `update_task_progress` sets its text
  // and bar (0..100, or nothing when the total is unknown: an animated bar); `end_task_progress`
  // closes it. No event loop runs in between, so a window host repaints the dialog itself in each
  // update. UI thread only; always closed again, also when the work fails.
  virtual void begin_task_progress(std::string_view title, std::string_view text) {}
  virtual void update_task_progress(std::string_view text, std::optional<double> percent) {}
  virtual void end_task_progress() {}

  // The four run buttons and Clear Queue, as the queue runner's flags call for them. `role` is a
  // style role of the theme ("Primary", "Primary.Running", "StopAfter", "StopAfter.Active",
  // "Danger"; empty for the default button style). A button the window has not built yet is left
  // alone. UI thread, called by QueueRunner::refresh_queue_action_buttons.
  struct RunButton {
    std::string text;
    std::string role;
    bool operator==(const RunButton&) const = default;
  };
  struct RunButtons {
    RunButton start, pause, soft_stop, force_stop, clear_queue;
    bool operator==(const RunButtons&) const = default;
  };
  virtual void show_run_buttons(const RunButtons& buttons) {}

  // The queue tools' status line and progress bar under the queue list, and whether the buttons of
  // the background queue operations (Pick Files, Batch Folder, Retry Failed, Sync Plan, Force Run)
  // are usable. `percent` is 0..100, or nothing for an animated bar. UI thread, called by
  // QueueOperations.
  struct QueueOperationDisplay {
    std::string text;
    std::optional<double> percent;
    bool operation_buttons_enabled = true;
  };
  virtual void show_queue_operation(const QueueOperationDisplay& display) {}

  // History view replaced as a whole (the rebuild), and the statistics view ("Progress" page)
  // replaced as a whole. UI thread, called by HistoryStats.
  virtual void set_history_text(std::string_view text) {}
  virtual void set_statistics_text(std::string_view text) {}
};

}  // namespace trevana
