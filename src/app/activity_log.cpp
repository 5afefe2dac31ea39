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

std::string file_name_of(const std::string& path) {
  return path_to_utf8(path_from_utf8(path).filename());
}

}  // namespace

bool is_ffmpeg_stats_line(std::string_view message) {
  std::string_view text = trim(message);
  if (!starts_with(text, "frame=")) return false;
  text.remove_prefix(6);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
}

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

ActivityLog::ActivityLog(UiTaskQueue& ui, Host& host) : ui_(ui), host_(host) {}

void ActivityLog::log(std::string_view message) {
  std::string line(message);
  try {
    ui_.run_on_ui_thread(
        [this, line] {
          if (host_.has_status_view()) host_.append_status_line(line);
        },
        true);
  } catch (...) {
  }
}

std::optional<std::string> ActivityLog::filter_debug_message(std::string_view message) {
  if (is_ffmpeg_stats_line(message)) return std::nullopt;
  const std::string category = debug_repeat_category(message);
  if (category.empty()) return std::string(message);

  const auto& src = encode_thread_context().src_file;
  const std::string source = src ? *src : "unknown input";
  long long count = 0;
  {
    std::lock_guard lock(debug_message_lock_);
    count = ++debug_repeat_counts_[{source, category}];
  }
  if (count == 1) return std::string(message);
  if (count % REPEAT_EVERY != 0) return std::nullopt;
  return "⚠️ " + file_name_of(source) + ": " + group_thousands(count) + " repeated " + category +
         " (FFmpeg is continuing with concealment).";
}

void ActivityLog::debug(std::string_view message) {
  std::optional<std::string> text = filter_debug_message(message);
  if (!text) return;
  host_.write_console(*text);
  append_debug_to_view(*text);
}

void ActivityLog::append_debug_to_view(const std::string& text) {
  try {
    ui_.run_on_ui_thread(
        [this, text] {
          if (!host_.has_debug_view()) return;
          host_.append_debug_text(text);
          const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
          debug_visible_lines_ += std::max(1, lines);
          if (debug_visible_lines_ > DEBUG_VIEW_MAX_LINES) {
            host_.remove_first_debug_lines(DEBUG_VIEW_TRIM_LINES);
            debug_visible_lines_ = std::max(0, debug_visible_lines_ - DEBUG_VIEW_TRIM_LINES);
          }
        },
        true);
  } catch (...) {
    // A failing view must never fail the code that writes a debug line.
  }
}

void ActivityLog::append_history_text(std::string_view text) {
  std::string copy(text);
  try {
    ui_.run_on_ui_thread([this, copy] { host_.append_history_text(copy); }, true);
  } catch (const UiQueueClosed&) {
  }
}

void ActivityLog::set_current_file_text(std::string_view text) {
  if (encode_thread_context().src_file) {
    if (redraw_active_) redraw_active_();
    return;
  }
  std::string copy(text);
  try {
    ui_.run_on_ui_thread([this, copy] { host_.set_current_file_label(copy); }, true);
  } catch (const UiQueueClosed&) {
  }
}

}  // namespace trevana
