// The running program's side of the update hand-off: watches for the updater's close-request file
// and, when it appears, winds the program down so that the updater can replace its files.
//
// The window drives it from a UI-thread timer: it calls `tick` when the delay `tick` returned last
// time has passed (first 200 ms after the updater started) and closes its main window when `tick`
// says so. On a request (the file exists) the watcher deletes the file (a failure is ignored: the
// request is honoured once), saves the queue, force-stops every encode (paused ones resume long
// enough to be killed), then checks every 100 ms whether the active-encode registry is empty; once
// it is, or 15 seconds after the request, it saves the queue a second time and asks for the close
// (also when saving failed). Without a program to wind down it asks for the close at once.
//
// Threads: UI thread only (saving the queue state takes the settings the file holds).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace trevana {

class ProgressRegistry;
class QueueStateFile;
struct RunFlags;

class CloseRequestWatcher {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds POLL_INTERVAL{200};
  static constexpr std::chrono::milliseconds IDLE_CHECK_INTERVAL{100};
  static constexpr std::chrono::seconds ENCODE_GRACE{15};

  // What the program is made of, as far as closing goes.
  struct Program {
    QueueStateFile& state_file;
    RunFlags& flags;
    const ProgressRegistry& progress;
  };

  // `program` may be absent: the request then closes the window at once.
  CloseRequestWatcher(std::filesystem::path close_request, std::optional<Program> program);

  // What the host does next: call `tick` again after `delay`, or close the main window.
  struct Step {
    bool close_now = false;
    std::chrono::milliseconds delay{0};
  };
  Step tick(Clock::time_point now = Clock::now());

  // The two stages, as the host may also call them by name.
  Step watch_for_close_request(Clock::time_point now = Clock::now());
  Step finish_close_when_idle(Clock::time_point now = Clock::now());

  bool close_requested() const { return deadline_.has_value(); }
  const std::filesystem::path& close_request_file() const { return close_request_; }

 private:
  void save_queue();

  std::filesystem::path close_request_;
  std::optional<Program> program_;
  std::optional<Clock::time_point> deadline_;  // set once the request arrived
};

}  // namespace trevana
