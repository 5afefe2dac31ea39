#include "views/close_request_watcher.h"

#include <system_error>

#include "engine/run_flags.h"
#include "queue/progress_registry.h"
#include "queue/queue_state_file.h"

namespace trevana {

CloseRequestWatcher::CloseRequestWatcher(std::filesystem::path close_request,
                                         std::optional<Program> program)
    : close_request_(std::move(close_request)), program_(program) {}

CloseRequestWatcher::Step CloseRequestWatcher::tick(Clock::time_point now) {
  return deadline_ ? finish_close_when_idle(now) : watch_for_close_request(now);
}

CloseRequestWatcher::Step CloseRequestWatcher::watch_for_close_request(Clock::time_point now) {
  std::error_code ec;
  if (!std::filesystem::exists(close_request_, ec)) return {false, POLL_INTERVAL};
  std::filesystem::remove(close_request_, ec);  // honoured once even when it cannot be deleted
  if (!program_) {
    deadline_ = now;
    return {true, {}};
  }
  save_queue();
  program_->flags.stopping = true;
  program_->flags.force_stopping = true;
  program_->flags.paused = false;  // a paused encode must run to see the force stop
  deadline_ = now + ENCODE_GRACE;
  return finish_close_when_idle(now);
}

CloseRequestWatcher::Step CloseRequestWatcher::finish_close_when_idle(Clock::time_point now) {
  if (program_ && program_->progress.has_active_encodes() && deadline_ && now < *deadline_)
    return {false, IDLE_CHECK_INTERVAL};
  save_queue();
  return {true, {}};
}

void CloseRequestWatcher::save_queue() {
  if (!program_) return;
  try {
    program_->state_file.save_queue_state();
  } catch (...) {
    // The program closes also when the queue could not be saved.
  }
}

}  // namespace trevana
