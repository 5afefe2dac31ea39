// The two activity logs every part of the program writes to.
//
// Status log (`log`): short user-facing lines, each starting with a pictograph. Debug log
// (`debug`): verbose lines, every line of ffmpeg output among them, printed to the console and
// appended to the debug view with repeat suppression and a line cap.
//
// Any thread may call every member, and none of them waits for the UI thread: lines are posted to
// the UI task queue and reach the views in batches when the UI thread drains it, in the order they
// were written (per view). The line cap is applied per batch, so a burst of thousands of lines
// costs one append and at most one removal in the view. The only state shared between background
// threads is the repeat counts, guarded by `debug_message_lock_`; the visible-line count belongs to
// the UI thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui_tasks.h"

namespace trevana {

class Host;

class ActivityLog {
 public:
  // Line cap of the debug view: above MAX lines, the first TRIM lines are removed.
  static constexpr int DEBUG_VIEW_MAX_LINES = 5000;
  static constexpr int DEBUG_VIEW_TRIM_LINES = 1000;
  // Every REPEAT_EVERY-th repeated decoder warning of a source is shown as a summary line.
  static constexpr long long REPEAT_EVERY = 100;

  // Installs itself as the line sink of `ui`.
  ActivityLog(UiTaskQueue& ui, Host& host);

  // Status line: appended to the status view (dropped when the view does not exist when the line
  // is drained).
  void log(std::string_view message);
  // A status line that answers the person's own action: logged as above, then shown on the status
  // line of the page in front (Host::show_feedback).
  void feedback(std::string_view message);
  // Debug line: filtered, printed to the console at once on the calling thread, then appended to
  // the debug view (when it exists) under the line cap.
  void debug(std::string_view message);

  // History view: appends text as given (from another thread posted; it never waits). While the
  // view shows only its placeholder ("History appears after the first conversion."), the first
  // text replaces it.
  void append_history_text(std::string_view text);
  // Replaces the history view's text; `placeholder` says it is the text shown while there is no
  // history yet. UI thread.
  void set_history_text(std::string_view text, bool placeholder);
  // The current-file label. What it means is the progress display's business (on an encoding
  // thread the active-encode display is redrawn instead); this forwards to the handler below.
  void set_current_file_text(std::string_view text);

  // What shows the current-file text (the progress registry). Set once, before work runs.
  void set_current_file_handler(std::function<void(std::string_view)> handler) {
    current_file_handler_ = std::move(handler);
  }

  // Lines in the debug view as counted by the append step. UI thread only.
  int debug_visible_lines() const { return debug_visible_lines_; }

  // Filtering of one debug message, exposed for tests: nullopt when the message is dropped,
  // otherwise the text to print (the message or a summary line). Updates the repeat counts.
  std::optional<std::string> filter_debug_message(std::string_view message);

 private:
  // The line sink: one batch of drained lines for one view. UI thread.
  void show_lines(UiLineView view, std::vector<std::string>& lines);
  void show_debug_lines(std::vector<std::string>& messages);

  UiTaskQueue& ui_;
  Host& host_;
  std::function<void(std::string_view)> current_file_handler_;
  std::mutex debug_message_lock_;
  std::map<std::pair<std::string, std::string>, long long> debug_repeat_counts_;
  int debug_visible_lines_ = 0;
  // The history view shows its placeholder (as the window builds it). UI thread.
  bool history_placeholder_ = true;
};

// The repeat category of a decoder message ("" when it is not one of the repeated kinds).
std::string debug_repeat_category(std::string_view message);

// True for ffmpeg's classic statistics lines: "frame=" then optional blanks and a digit.
bool is_ffmpeg_stats_line(std::string_view message);

}  // namespace trevana
