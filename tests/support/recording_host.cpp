#include "support/recording_host.h"

#include <iostream>

#include "app/text_util.h"

namespace trevana::test {

void RecordingHost::write_console(std::string_view line) {
  std::lock_guard lock(console_mutex);
  console_lines.emplace_back(line);
  if (echo_console) std::cerr << line << '\n';
}

std::vector<std::string> RecordingHost::console_snapshot() {
  std::lock_guard lock(console_mutex);
  return console_lines;
}

void RecordingHost::append_debug_text(std::string_view text) {
  for (auto& line : split(text, '\n')) debug_lines.push_back(line);
}

void RecordingHost::remove_first_debug_lines(int count) {
  const auto n = std::min<size_t>(static_cast<size_t>(count), debug_lines.size());
  debug_lines.erase(debug_lines.begin(), debug_lines.begin() + static_cast<long>(n));
}

void RecordingHost::show_info(std::string_view t, std::string_view m) {
  dialogs.push_back({"info", std::string(t), std::string(m)});
}
void RecordingHost::show_warning(std::string_view t, std::string_view m) {
  dialogs.push_back({"warning", std::string(t), std::string(m)});
}
void RecordingHost::show_error(std::string_view t, std::string_view m) {
  dialogs.push_back({"error", std::string(t), std::string(m)});
}
bool RecordingHost::ask_yes_no(std::string_view t, std::string_view m) {
  dialogs.push_back({"question", std::string(t), std::string(m)});
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingHost::show_progress(const ProgressDisplay& display) {
  progress_displays.push_back(display);
  if (display.current_file_text) {
    progress_state.current_file_text = display.current_file_text;
    current_file = *display.current_file_text;
  }
  if (display.file_progress) progress_state.file_progress = display.file_progress;
  if (display.file_progress_label) progress_state.file_progress_label = display.file_progress_label;
  if (display.queue_progress) progress_state.queue_progress = display.queue_progress;
  if (display.queue_progress_label) {
    progress_state.queue_progress_label = display.queue_progress_label;
  }
  if (display.has_active_list) {
    progress_state.has_active_list = true;
    progress_state.active_header = display.active_header;
    progress_state.active_rows = display.active_rows;
  }
}

void RecordingHost::begin_task_progress(std::string_view title, std::string_view text) {
  task_progress.push_back({"begin", std::string(title), std::string(text), std::nullopt});
}
void RecordingHost::update_task_progress(std::string_view text, std::optional<double> percent) {
  task_progress.push_back({"update", "", std::string(text), percent});
}
void RecordingHost::end_task_progress() { task_progress.push_back({"end", "", "", std::nullopt}); }

}  // namespace trevana::test
