#include "queue/progress_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/encode_thread_context.h"
#include "app/host.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "policy/formatting.h"
#include "policy/record_values.h"
#include "queue/queue_model.h"

namespace trevana {

namespace {

std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string file_name_of(const std::string& path) {
  return path_to_utf8(path_from_utf8(path).filename());
}

// A known duration is a finite number above 0 (stored as a number or as its text).
double known_duration(const nlohmann::ordered_json& src_info) {
  const auto value = record_values::member_number(src_info, "duration");
  return value && std::isfinite(*value) && *value > 0 ? *value : 0.0;
}

struct ActiveLine {
  std::string path;
  std::string name;
  double percent;
  double speed;
  std::optional<double> eta;
};

}  // namespace

ProgressRegistry::ProgressRegistry(UiTaskQueue& ui, Host& host, QueueManager& queue,
                                   const RunFlags& flags)
    : ui_(ui), host_(host), queue_(queue), flags_(flags) {}

void ProgressRegistry::_register_active_encode(const std::string& src_path) {
  auto& context = encode_thread_context();
  context.src_file = src_path;
  context.last_encode_failure.clear();
  {
    std::lock_guard lock(active_encode_lock);
    active_encode_progress[src_path] = 0.0;
    active_encode_speed[src_path] = 0.0;
    active_encode_duration[src_path] = 0.0;
  }
  _render_active_encode_display();
}

void ProgressRegistry::_unregister_active_encode(const std::string& src_path) {
  {
    std::lock_guard lock(active_encode_lock);
    active_encode_progress.erase(src_path);
    active_encode_speed.erase(src_path);
    active_encode_duration.erase(src_path);
  }
  encode_thread_context().src_file.reset();
  _render_active_encode_display();
}

void ProgressRegistry::_set_active_encode_duration(std::optional<double> seconds) {
  const auto& src_file = encode_thread_context().src_file;
  if (!src_file) return;
  const std::string path = *src_file;
  {
    std::lock_guard lock(active_encode_lock);
    auto it = active_encode_duration.find(path);
    if (it != active_encode_duration.end()) it->second = seconds.value_or(0.0);
  }
  if (seconds && std::isfinite(*seconds) && *seconds > 0) {
    const double duration = *seconds;
    queue_.update_first([&](const QueueItem& item) { return item.src_path == path; },
                        [&](QueueItem& item) {
                          if (!item.src_info.is_object())
                            item.src_info = nlohmann::ordered_json::object();
                          item.src_info["duration"] = duration;
                        });
  }
}

void ProgressRegistry::set_progress_state(std::optional<double> value,
                                          std::optional<std::string> label,
                                          std::optional<double> speed) {
  const auto& src_file = encode_thread_context().src_file;
  if (src_file) {
    if (value) {
      std::lock_guard lock(active_encode_lock);
      auto progress = active_encode_progress.find(*src_file);
      if (progress != active_encode_progress.end()) {
        progress->second = *value;
        if (speed) active_encode_speed[*src_file] = *speed;
      }
    }
    _render_active_encode_display();
    return;
  }
  if (!value && !label) return;
  ProgressDisplay display;
  display.file_progress = value;
  display.file_progress_label = std::move(label);
  show(std::move(display), false);
}

void ProgressRegistry::set_total_progress_state(std::optional<double> value,
                                                std::optional<std::string> label,
                                                std::optional<std::string> summary) {
  if (value || label) {
    try {
      ui_.call_on_ui_thread([&] {
        ProgressDisplay display;
        display.queue_progress = value;
        if (label) {
          queue_progress_label_text_ = *label;
          display.queue_progress_label = *label;
        }
        host_.show_progress(display);
      });
    } catch (const UiQueueClosed&) {
      return;
    }
  }
  if (summary) _render_active_encode_display();
}

std::optional<double> ProgressRegistry::_estimate_encode_eta(double duration, double percent,
                                                             double speed) {
  if (!(duration > 0) || !(speed > 0)) return std::nullopt;
  return duration * std::max(0.0, 1.0 - percent / 100.0) / speed;
}

std::pair<std::optional<double>, bool> ProgressRegistry::_estimate_remaining_queue_eta(
    double total_speed) const {
  if (!(total_speed > 0)) return {std::nullopt, false};
  std::map<std::string, double> progress;
  std::map<std::string, double> durations;
  {
    std::lock_guard lock(active_encode_lock);
    progress = active_encode_progress;
    durations = active_encode_duration;
  }

  std::vector<QueueItem> open_items;
  for (auto& item : queue_.snapshot()) {
    if (item.status == STATUS_PENDING || item.status == STATUS_RUNNING) {
      open_items.push_back(std::move(item));
    }
  }
  double known_sum = 0;
  int known_count = 0;
  for (const auto& item : open_items) {
    const double duration = known_duration(item.src_info);
    if (duration > 0) {
      known_sum += duration;
      ++known_count;
    }
  }
  const double average = known_count > 0 ? known_sum / known_count : 0.0;

  bool approximate = false;
  double remaining = 0;
  for (const auto& item : open_items) {
    double duration = known_duration(item.src_info);
    if (duration <= 0) {
      if (average <= 0) return {std::nullopt, true};
      duration = average;
      approximate = true;
    }
    if (item.status == STATUS_RUNNING) {
      double percent = 0;
      auto registered = durations.find(item.src_path);
      if (registered != durations.end()) {
        duration = registered->second;
        if (!(duration > 0)) {
          duration = average;
          approximate = true;
        }
        percent = progress.count(item.src_path) ? progress[item.src_path] : 0.0;
      }
      remaining += duration * std::max(0.0, 1.0 - percent / 100.0);
    } else {
      remaining += duration;
    }
  }
  return {remaining / total_speed, approximate};
}

std::map<std::string, ProgressRegistry::ActiveEncode> ProgressRegistry::active_encodes() const {
  std::lock_guard lock(active_encode_lock);
  std::map<std::string, ActiveEncode> result;
  for (const auto& [path, progress] : active_encode_progress) {
    result[path] =
        ActiveEncode{progress, active_encode_speed.at(path), active_encode_duration.at(path)};
  }
  return result;
}

ProgressDisplay ProgressRegistry::build_display() const {
  std::vector<ActiveLine> lines;
  {
    std::lock_guard lock(active_encode_lock);
    for (const auto& [path, percent] : active_encode_progress) {
      const double speed = active_encode_speed.at(path);
      lines.push_back({path, file_name_of(path), percent, speed,
                       _estimate_encode_eta(active_encode_duration.at(path), percent, speed)});
    }
  }
  std::sort(lines.begin(), lines.end(), [](const ActiveLine& a, const ActiveLine& b) {
    const std::string la = to_lower_ascii(a.name), lb = to_lower_ascii(b.name);
    return la != lb ? la < lb : a.path < b.path;
  });

  ProgressDisplay display;
  display.has_active_list = true;
  if (lines.empty()) {
    display.current_file_text = flags_.queue_running.load() ? "Done" : "Ready";
    display.file_progress = 0.0;
    display.file_progress_label = "0.0%";
    display.active_header = "No active encodes";
    return display;
  }

  double percent_sum = 0;
  double total_speed = 0;
  bool every_eta_known = true;
  double longest_eta = 0;
  for (const auto& line : lines) {
    percent_sum += line.percent;
    total_speed += line.speed;
    if (line.eta)
      longest_eta = std::max(longest_eta, *line.eta);
    else
      every_eta_known = false;
    display.active_rows.push_back({line.path, line.name, line.percent, line.speed,
                                   one_decimal(line.speed) + "x", one_decimal(line.percent) + "%",
                                   "ETA " + _format_eta(line.eta)});
  }
  const double average = percent_sum / static_cast<double>(lines.size());
  const std::optional<double> active_eta =
      every_eta_known ? std::optional<double>(longest_eta) : std::nullopt;

  display.current_file_text =
      lines.size() == 1 ? "Encoding: " + lines.front().name
                        : "Encoding " + std::to_string(lines.size()) + " files concurrently";
  display.file_progress = average;
  display.file_progress_label = "Total " + one_decimal(total_speed) + "x  |  Avg " +
                                one_decimal(average) + "%  |  Active ETA " +
                                _format_eta(active_eta);
  const auto [queue_eta, approximate] = _estimate_remaining_queue_eta(total_speed);
  // The queue percentage in front is the UI thread's to read; show() puts it there.
  display.queue_progress_label =
      "  |  Queue ETA " + std::string(approximate ? "~" : "") + _format_eta(queue_eta);
  display.active_header = "Active encodes (" + std::to_string(lines.size()) + ")";
  return display;
}

void ProgressRegistry::_render_active_encode_display() { show(build_display(), true); }

void ProgressRegistry::show(ProgressDisplay display, bool use_queue_label) {
  try {
    ui_.call_on_ui_thread([&] {
      if (use_queue_label) {
        display.queue_progress_label =
            queue_progress_label_text_ + display.queue_progress_label.value_or("");
      }
      host_.show_progress(display);
    });
  } catch (const UiQueueClosed&) {
    // The window is gone; nothing is left to draw on.
  }
}

}  // namespace trevana
