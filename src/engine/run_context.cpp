/*
 * Copies the settings a run needs into an immutable context, publishes it through a mutex-guarded
 * pointer, and lays an attempt's own plan over the live one.
 */
#include "engine/run_context.h"

#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"

namespace trevana {

RunContext capture_run_context(const Settings& settings, int concurrency_limit) {
  RunContext context;
  context.live_plan = EncodePlan::snapshot(settings);
  context.default_output = std::string(trim(settings.get(setting::dest_folder)));
  context.retry_limit = settings.get(setting::max_retries);
  context.concurrency_limit = concurrency_limit;
  return context;
}

void RunContextStore::push(RunContext context) {
  // The context is built before the lock is taken, so readers wait only for a pointer assignment.
  auto shared = std::make_shared<const RunContext>(std::move(context));
  std::lock_guard lock(mutex_);
  latest_ = std::move(shared);
}

std::shared_ptr<const RunContext> RunContextStore::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

EncodePlan resolve_plan_for_run(const RunContextStore* store, UiTaskQueue& ui,
                                const Settings& settings, const AttemptPlan* attempt) {
  std::shared_ptr<const RunContext> context;
  // The UI thread skips the store and reads the settings themselves; the shared pointer keeps a
  // worker's context alive if another is pushed meanwhile.
  if (store && !ui.on_ui_thread()) context = store->latest();
  const EncodePlan live =
      context ? context->live_plan
              : ui.call_on_ui_thread([&] { return EncodePlan::snapshot(settings); });
  return attempt ? attempt->over(live) : live;
}

}  // namespace trevana
