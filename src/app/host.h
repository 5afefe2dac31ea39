// The host interface: everything the core asks of the program it runs in (the Qt window, the
// command-line front end, or a recording host in tests).
//
// Threads: `wake_ui_thread` and `write_console` may be called from any thread. Every other member
// is called on the UI thread only, through the UI task queue (ui_tasks.h); hosts never see a core
// thread in a widget.
#pragma once

#include <string>
#include <string_view>

namespace trevana {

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
  // The active-encode display should be redrawn from the progress registry.
  virtual void redraw_active_encodes() {}

  // Dialogs. Hosts without a window answer from their own policy (the CLI prints and says no).
  virtual void show_info(std::string_view title, std::string_view message) {}
  virtual void show_warning(std::string_view title, std::string_view message) {}
  virtual void show_error(std::string_view title, std::string_view message) {}
  virtual bool ask_yes_no(std::string_view title, std::string_view message) { return false; }
};

}  // namespace trevana
