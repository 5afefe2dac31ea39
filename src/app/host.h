// The host interface: everything the core asks of the program it runs in (the Qt window, the
// command-line front end, or a recording host in tests).
//
// Threads: `wake_ui_thread` and `write_console` may be called from any thread. Every other member
// is called on the UI thread only, through the UI task queue (ui_tasks.h); hosts never see a core
// thread in a widget.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

// One row of the Active Encodes window. Numbers are given both raw and as the texts to show.
struct ActiveEncodeRow {
  std::string src_path;   // the registry key; rows are rebuilt when the sequence of keys changes
  std::string file_name;  // without its folder
  double percent = 0;     // 0..100, the bar's value
  double speed = 0;       // multiple of real time
  std::string speed_text;    // "{speed}x", one decimal
  std::string percent_text;  // "{percent}%", one decimal
  std::string eta_text;      // "ETA {eta}"
};

// What the progress displays show. A member left empty leaves that widget as it is, so one struct
// serves both the full redraw from the progress registry and the single-widget updates.
struct ProgressDisplay {
  std::optional<std::string> current_file_text;    // the current-file label
  std::optional<double> file_progress;             // file progress bar, 0..100
  std::optional<std::string> file_progress_label;  // its label
  std::optional<double> queue_progress;            // queue progress bar, 0..100
  std::optional<std::string> queue_progress_label;
  // The Active Encodes window (when it is open): header and rows, in display order. Only a full
  // redraw sets `has_active_list`; otherwise the window is left as it is.
  bool has_active_list = false;
  std::string active_header;  // "Active encodes ({n})" or "No active encodes"
  std::vector<ActiveEncodeRow> active_rows;
};

struct QueueItem;  // queue/queue_model.h

class Host {
 public:
  virtual ~Host() = default;

  // A task was queued for the UI thread: the host should run UiTaskQueue::process_ui_tasks soon.
  virtual void wake_ui_thread() {}

  // Verbose output (the standard-output copy of the debug log and start-up notes).
  virtual void write_console(std::string_view line);

  // Status log view ("short user-facing lines").
  virtual bool has_status_view() const { return false; }
  virtual void append_status_line(std::string_view line) {}

  // Debug log view. `append_debug_text` appends the text and a line break and scrolls to the end;
  // `remove_first_debug_lines` deletes lines from the top.
  virtual bool has_debug_view() const { return false; }
  virtual void append_debug_text(std::string_view text) {}
  virtual void remove_first_debug_lines(int count) {}

  // History view: text appended exactly as given.
  virtual void append_history_text(std::string_view text) {}
  // The label naming the file being worked on.
  virtual void set_current_file_label(std::string_view text) {}

  // Dialogs. Hosts without a window answer from their own policy (the CLI prints and says no).
  virtual void show_info(std::string_view title, std::string_view message) {}
  virtual void show_warning(std::string_view title, std::string_view message) {}
  virtual void show_error(std::string_view title, std::string_view message) {}
  virtual bool ask_yes_no(std::string_view title, std::string_view message) { return false; }

  // The progress displays: current-file label, file and queue progress bars with their labels, and
  // the Active Encodes window. UI thread, called by the progress registry (waiting).
  virtual void show_progress(const ProgressDisplay& display) {}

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
  // alone. UI thread, called by QueueRunner::_refresh_queue_action_buttons.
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

  // The queue list. `show_queue_row` brings one item's row in line with the item: inserted at the
  // end when missing, rewritten when present, removed when the status filter or search hides the
  // item. `show_queue_rows` rebuilds every row from the items, in queue order. UI thread, called by
  // QueueRows.
  virtual void show_queue_row(const QueueItem& item) {}
  virtual void show_queue_rows(const std::vector<QueueItem>& items) {}

  // History view replaced as a whole (the rebuild), and the statistics view ("Progress" page)
  // replaced as a whole. UI thread, called by HistoryStats.
  virtual void set_history_text(std::string_view text) {}
  virtual void set_statistics_text(std::string_view text) {}
};

}  // namespace trevana
