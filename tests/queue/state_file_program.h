// One program's worth of the pieces a queue state file works with (host, UI task queue, logs,
// settings, run flags, queue and the file itself), used on the test's thread, which is the UI
// thread. Two of them on one path are two programs sharing the state file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/queue_state_file.h"
#include "support/recording_host.h"

namespace trevana::test {

struct StateFileProgram {
  explicit StateFileProgram(const std::filesystem::path& path)
      : ui(&host), logs(ui, host), file(path, ui, logs, settings, flags, queue) {}

  // The status log as the view holds it once the UI thread has drained what was posted.
  const std::vector<std::string>& status_lines() {
    ui.process_ui_tasks();
    return host.status_lines;
  }
  bool logged(std::string_view line) {
    const auto& lines = status_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool debugged_prefix(std::string_view prefix) const {
    return std::any_of(host.debug_lines.begin(), host.debug_lines.end(),
                       [&](const std::string& l) { return starts_with(l, prefix); });
  }

  RecordingHost host;
  UiTaskQueue ui;
  ActivityLog logs;
  Settings settings;
  RunFlags flags;
  QueueManager queue;
  QueueStateFile file;
};

}  // namespace trevana::test
