// The run context: what the workers of a run need from the settings, handed to them by the UI
// thread instead of asked for.
//
// Settings live on the UI thread. A worker that needs one of their values (the live plan under an
// item's own plan, the Default Output, the retry limit) reads the latest context pushed here, under
// a mutex, and never waits for the UI thread. The UI thread pushes a fresh context when a run
// starts and whenever a setting changes (the queue runner subscribes to every setting), so the
// copy a worker reads is the settings as they stand, as of the UI thread's last change.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/encode_plan.h"

namespace trevana {

class Settings;
class UiTaskQueue;

struct RunContext {
  // The settings as a plan: what an encode takes for keys its item's plan lacks.
  EncodePlan live_plan;
  // The trimmed Default Output ("dest_folder"); empty for "beside the source".
  std::string default_output;
  // The Max retries setting, for items whose plan has none; nothing only in a context that was
  // never captured (such an item is not retried).
  std::optional<long long> retry_limit;
  // A limit for every item in place of its own and of the setting (the command line's
  // --max-retries); nothing when none was given.
  std::optional<long long> retry_limit_override;
  // The concurrent encode limit as the runner applies it (RunFlags::concurrent_encode_limit).
  int concurrency_limit = 1;
};

// A context read from the settings. UI thread only.
RunContext capture_run_context(const Settings& settings, int concurrency_limit);

// The latest pushed context. Any thread.
class RunContextStore {
 public:
  void push(RunContext context);
  // Null until the first push. The context stays valid for the holder after later pushes.
  std::shared_ptr<const RunContext> latest() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const RunContext> latest_;
};

// The plan an encode runs with: the attempt's plan over the live plan (AttemptPlan::over), so a key
// the item's plan lacks, or holds a value of the wrong kind for, takes the live value; without an
// attempt plan, the live plan itself. On the UI thread the live plan is a fresh snapshot
// of the settings (the details report, the command line's plan and command); on any other thread
// it is the latest pushed context's. Only when nothing was pushed (no store, or before the first
// push) is the snapshot taken on the UI thread, waiting for it (UiQueueClosed when the window is
// gone).
EncodePlan resolve_plan_for_run(const RunContextStore* store, UiTaskQueue& ui,
                                const Settings& settings, const AttemptPlan* attempt);

}  // namespace trevana
