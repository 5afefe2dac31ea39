/*
 * Stands in for a user interface by storing what it is told to show in public containers that
 * tests inspect. Questions are answered from queues that a test fills beforehand. Console lines
 * are guarded by a mutex; the other containers are changed without a lock.
 */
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
  // Returns a copy made under the lock, so a test can go through it while other threads keep
  // writing.
  std::lock_guard lock(console_mutex);
  return console_lines;
}

void RecordingHost::append_debug_lines(const std::vector<std::string>& lines) {
  debug_lines.insert(debug_lines.end(), lines.begin(), lines.end());
}

void RecordingHost::remove_first_debug_lines(int count) {
  // The count is capped at what is there: asking for 5 of 3 lines removes 3 instead of running
  // past the end.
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
  // The question is recorded even when no answer is queued. Each answer is used once, in order.
  dialogs.push_back({"question", std::string(t), std::string(m)});
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::string> RecordingHost::choose_folder(std::string_view title) {
  folder_titles.emplace_back(title);
  // A queued nullopt cancels just as an empty queue does, which lets a script cancel one request
  // and answer the next.
  if (folder_answers.empty()) return std::nullopt;
  auto answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

void RecordingHost::begin_task_progress(std::string_view title, std::string_view text) {
  task_progress.push_back({"begin", std::string(title), std::string(text), std::nullopt});
}
void RecordingHost::update_task_progress(std::string_view text, std::optional<double> percent) {
  task_progress.push_back({"update", "", std::string(text), percent});
}
void RecordingHost::end_task_progress() { task_progress.push_back({"end", "", "", std::nullopt}); }

}  // namespace trevana::test
