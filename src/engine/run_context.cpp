#include "engine/run_context.h"

#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/plan.h"
#include "engine/settings.h"

namespace trevana {

RunContext capture_run_context(const Settings& settings, int concurrency_limit) {
  RunContext context;
  context.live_plan = snapshot_plan(settings);
  context.default_output = std::string(trim(settings.get(setting::dest_folder)));
  context.retry_limit = settings.get(setting::max_retries);
  context.concurrency_limit = concurrency_limit;
  return context;
}

void RunContextStore::push(RunContext context) {
  auto shared = std::make_shared<const RunContext>(std::move(context));
  std::lock_guard lock(mutex_);
  latest_ = std::move(shared);
}

std::shared_ptr<const RunContext> RunContextStore::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

nlohmann::ordered_json resolve_plan_for_run(const RunContextStore* store, UiTaskQueue& ui,
                                            const Settings& settings,
                                            const nlohmann::ordered_json* override) {
  if (store && !ui.on_ui_thread()) {
    if (const std::shared_ptr<const RunContext> context = store->latest())
      return resolve_runtime_plan(context->live_plan, override);
  }
  return resolve_runtime_plan(ui, settings, override);
}

}  // namespace trevana
