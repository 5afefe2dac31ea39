/*
 * Filters and routes the program's log text to the console and the host's views. Status and debug
 * lines go through the UI task queue, which hands them back in batches to the sink installed by
 * the constructor; debug lines first pass the repeat filter and are printed on the calling thread.
 * Batches for the debug view are split into single lines and trimmed to the cap before the host
 * sees them. History text skips the line sink and is applied directly on the UI thread or posted
 * there as a task.
 */
#include "app/activity_log.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "app/encode_thread_context.h"
#include "app/host.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"

namespace trevana {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return contains(text, part); });
}

}  // namespace

// "frame=  120 fps=30" matches; "frame=N/A" does not, as a digit must follow the blanks.
bool is_ffmpeg_stats_line(std::string_view message) {
  std::string_view text = trim(message);
  if (!starts_with(text, "frame=")) return false;
  text.remove_prefix(6);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
}

// Decoder damage needs a hit in both lists, because words such as "reference " alone would catch
// unrelated messages. "[h264] concealing 120 errors" matches through "concealing " and "h264".
std::string debug_repeat_category(std::string_view message) {
  const std::string lower = to_lower_ascii(message);
  if (contains_any(lower, {"error while decoding mb", "corrupt decoded frame", "concealing ",
                           "top block unavailable", "reference "}) &&
      contains_any(lower, {"h264", "decode", "errors in frame"})) {
    return "damaged H.264 frame warnings";
  }
  if (contains(lower, "last message repeated")) return "FFmpeg repeated-message notices";
  if (contains(lower, "late sei is not implemented")) return "Late SEI warnings";
  return "";
}

ActivityLog::ActivityLog(UiTaskQueue& ui, Host& host) : ui_(ui), host_(host) {
  // The sink captures `this`, so the log must outlive any draining of the queue.
  ui_.set_line_sink(
      [this](UiLineView view, std::vector<std::string>& lines) { show_lines(view, lines); });
}

void ActivityLog::log(std::string_view message) {
  ui_.post_line(UiLineView::status, std::string(message));
}

void ActivityLog::feedback(std::string_view message) {
  log(message);
  // The text is copied into the task, since the caller's view may be gone by the time it runs.
  ui_.post([this, line = std::string(message)] {
    try {
      host_.show_feedback(line);
    } catch (...) {
      // As with the logs: a failing view never fails the code that reports.
    }
  });
}

std::optional<std::string> ActivityLog::filter_debug_message(std::string_view message) {
  if (is_ffmpeg_stats_line(message)) return std::nullopt;
  const std::string category = debug_repeat_category(message);
  if (category.empty()) return std::string(message);

  // The source comes from the calling thread's encode context, so each input file has its own
  // count per category; threads without one share "unknown input".
  const auto& src = encode_thread_context().src_file;
  const std::string source = src ? *src : "unknown input";
  long long count = 0;
  {
    // Only the increment needs the lock; the texts below are built from the local copy of the
    // count.
    std::lock_guard lock(debug_message_lock_);
    count = ++debug_repeat_counts_[{source, category}];
  }
  if (count == 1) return std::string(message);
  // The first message is shown as it is, 2 to 99 are dropped, 100 gives a summary, and the next
  // one comes at 200.
  if (count % REPEAT_EVERY != 0) return std::nullopt;
  return "⚠️ " + file_name_of(source) + ": " + group_thousands(count) + " repeated " +
         category + " (FFmpeg is continuing with concealment).";
}

void ActivityLog::debug(std::string_view message) {
  std::optional<std::string> text = filter_debug_message(message);
  if (!text) return;
  // The console comes first because the next line moves the text away.
  host_.write_console(*text);
  ui_.post_line(UiLineView::debug, std::move(*text));
}

void ActivityLog::show_lines(UiLineView view, std::vector<std::string>& lines) {
  try {
    if (view == UiLineView::debug) {
      show_debug_lines(lines);
    } else if (host_.has_status_view()) {
      host_.append_status_lines(lines);
    }
  } catch (...) {
    // A failing view must never fail the code that writes a line.
  }
}

// Each message counts max(1, line breaks + 1) lines; whenever the count passes the cap, the first
// TRIM lines go. Appends at the end and removals from the top commute, so the batch is appended
// once and the removals are made once: lines the cap would remove within this very batch are
// never appended at all.
void ActivityLog::show_debug_lines(std::vector<std::string>& messages) {
  if (!host_.has_debug_view()) return;
  std::vector<std::string> lines;
  lines.reserve(messages.size());
  // Kept from before the loop changes the count: it tells how many removed lines can come from the
  // view itself.
  const int shown_before = debug_visible_lines_;
  long long removed = 0;
  for (std::string& message : messages) {
    int count = 0;
    size_t start = 0;
    for (;;) {
      const size_t end = message.find('\n', start);
      // A trailing line break yields an empty last line, so "a\n" counts as two.
      lines.push_back(message.substr(start, end == std::string::npos ? end : end - start));
      ++count;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    debug_visible_lines_ += std::max(1, count);
    // Tested once per message, so a single message of 7,000 lines in an empty view still leaves
    // 6,000.
    if (debug_visible_lines_ > DEBUG_VIEW_MAX_LINES) {
      removed += DEBUG_VIEW_TRIM_LINES;
      debug_visible_lines_ = std::max(0, debug_visible_lines_ - DEBUG_VIEW_TRIM_LINES);
    }
  }
  // Removals beyond what the view held before come out of this batch's front.
  const long long from_view = std::min<long long>(removed, shown_before);
  // With an empty view and 6,000 one-line messages, the count passes the cap at 5,001 and drops to
  // 4,001, then ends at 5,000. Nothing is removed from the view, and the batch loses its first
  // 1,000 lines.
  const size_t from_batch = static_cast<size_t>(
      std::min<long long>(removed - from_view, static_cast<long long>(lines.size())));
  if (from_view > 0) host_.remove_first_debug_lines(static_cast<int>(from_view));
  if (from_batch > 0) lines.erase(lines.begin(), lines.begin() + static_cast<long>(from_batch));
  if (!lines.empty()) host_.append_debug_lines(lines);
}

void ActivityLog::append_history_text(std::string_view text) {
  // Runs on the UI thread on both paths below, so the placeholder flag needs no lock. Empty text
  // returns early and leaves the placeholder standing.
  auto show = [this](const std::string& copy) {
    if (copy.empty()) return;
    if (history_placeholder_) {
      history_placeholder_ = false;
      host_.set_history_text(copy);
    } else {
      host_.append_history_text(copy);
    }
  };
  if (ui_.on_ui_thread()) return show(std::string(text));
  ui_.post([show, copy = std::string(text)] { show(copy); });
}

void ActivityLog::set_history_text(std::string_view text, bool placeholder) {
  history_placeholder_ = placeholder;
  host_.set_history_text(text);
}

void ActivityLog::set_current_file_text(std::string_view text) {
  // Without a handler the text is dropped.
  if (current_file_handler_) current_file_handler_(text);
}

}  // namespace trevana
