// The two activity logs every part of the program writes to.
//
// Status log (`log`): short user-facing lines, each starting with a pictograph. Debug log (`debug`):
// verbose lines, every line of ffmpeg output among them, printed to the console and appended to the
// debug view with repeat suppression and a line cap.
//
// Any thread may call every member. View changes run on the UI thread through the task queue; the
// calling thread waits for them, so lines appear in the order they were written. The only state
// shared between background threads is the repeat counts, guarded by `debug_message_lock_`.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trevana {

class Host;
class UiTaskQueue;

class ActivityLog {
 public:
  // Line cap of the debug view: above MAX lines, the first TRIM lines are removed.
  static constexpr int DEBUG_VIEW_MAX_LINES = 5000;
  static constexpr int DEBUG_VIEW_TRIM_LINES = 1000;
  // Every REPEAT_EVERY-th repeated decoder warning of a source is shown as a summary line.
  static constexpr long long REPEAT_EVERY = 100;

  ActivityLog(UiTaskQueue& ui, Host& host);

  void log(std::string_view message);
  void debug(std::string_view message);

  // History view: appends text as given. Waits until done.
  void append_history_text(std::string_view text);
  // On an encoding thread the active-encode display is redrawn instead; elsewhere the current-file
  // label is set (waiting until done).
  void set_current_file_text(std::string_view text);

  // What redraws the active-encode display (the progress registry). Set once, before encodes run.
  void set_active_encode_redraw(std::function<void()> redraw) { redraw_active_ = std::move(redraw); }

  // Lines in the debug view as counted by the append step. UI thread only.
  int debug_visible_lines() const { return debug_visible_lines_; }

  // Filtering of one debug message, exposed for tests: nullopt when the message is dropped,
  // otherwise the text to print (the message or a summary line). Updates the repeat counts.
  std::optional<std::string> filter_debug_message(std::string_view message);

 private:
  void append_debug_to_view(const std::string& text);

  UiTaskQueue& ui_;
  Host& host_;
  std::function<void()> redraw_active_;
  std::mutex debug_message_lock_;
  std::map<std::pair<std::string, std::string>, long long> debug_repeat_counts_;
  int debug_visible_lines_ = 0;
};

// The repeat category of a decoder message ("" when it is not one of the repeated kinds).
std::string debug_repeat_category(std::string_view message);

// True for ffmpeg's classic statistics lines: "frame=" then optional blanks and a digit.
bool is_ffmpeg_stats_line(std::string_view message);

}  // namespace trevana
