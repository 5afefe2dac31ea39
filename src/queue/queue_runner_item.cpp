// The queue runner's rules and its side of each attempt: the storage checks, the destination
// of an item, the attempt through the item pipeline and the queue's bookkeeping of its outcome
// (item fields, history, retries, a stop for a queue issue). The scheduling is queue_runner.cpp.
#include <algorithm>
#include <fstream>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/encode_failure.h"
#include "engine/queue_statistics.h"
#include "engine/run_context.h"
#include "engine/run_flags.h"
#include "engine/source_cleanup.h"
#include "queue/history.h"
#include "queue/item_pipeline.h"
#include "queue/item_verification.h"
#include "queue/queue_runner.h"
#include "queue/queue_state_file.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// "~" or "~/..." names the home folder; everything else stays as written.
fs::path expand_home(const std::string& root) {
  if (root.empty() || root[0] != '~') return path_from_utf8(root);
  if (root.size() > 1 && root[1] != '/' && root[1] != '\\') return path_from_utf8(root);
  const fs::path home = user_home_dir();
  if (home.empty()) return path_from_utf8(root);
  const std::string rest = root.size() > 2 ? root.substr(2) : std::string();
  return rest.empty() ? home : home / path_from_utf8(rest);
}

fs::path absolute_normal(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::absolute(path, ec);
  if (ec) result = path;
  return result.lexically_normal();
}

// Whether the current user may create files in the folder, found out by creating (and removing)
// one: this also sees read-only mounts and access lists that permission bits do not show.
bool folder_is_writable(const fs::path& folder) {
  const fs::path probe = folder / path_from_utf8(".trevana-write-test-" + random_hex_id());
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out) return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

long long file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<long long>(size);
}

// The queue's items as the source clean-up sees them.
std::vector<CleanupSource> cleanup_sources_of(const std::vector<QueueItem>& items) {
  std::vector<CleanupSource> sources;
  sources.reserve(items.size());
  for (const QueueItem& each : items) {
    CleanupSource source;
    source.src_path = each.src_path;
    source.settled = each.status == ItemStatus::Done || each.status == ItemStatus::Skipped ||
                     each.status == ItemStatus::Failed;
    source.verified_done = is_verified_done(each);
    source.proof = each.proof;
    source.output_path = each.output_path;
    source.delete_input_file = each.plan->delete_input_file.value_or(false);
    source.delete_original = each.plan->delete_original.value_or(false);
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace

// --- Rules ---

std::string QueueRunner::default_output() {
  const std::shared_ptr<const RunContext> context = context_.latest();
  return context ? context->default_output : std::string();
}

std::optional<std::string> QueueRunner::queue_storage_issue(const QueueItem& item) {
  std::error_code ec;
  const fs::path src = path_from_utf8(item.src_path);
  if (!fs::is_regular_file(src, ec)) {
    const fs::path base = item.source_root.empty()
                              ? absolute_normal(src).parent_path()
                              : absolute_normal(path_from_utf8(item.source_root));
    if (!fs::is_directory(base, ec))
      return "Source drive or folder is unavailable: " + path_to_utf8(base);
  }
  const std::string root = item.dest_folder.empty() ? default_output() : item.dest_folder;
  if (root.empty()) return std::nullopt;
  const fs::path folder = absolute_normal(expand_home(root));
  if (!fs::is_directory(folder, ec))
    return "Custom destination is unavailable: " + path_to_utf8(folder);
  if (!folder_is_writable(folder))
    return "Custom destination is not writable: " + path_to_utf8(folder);
  return std::nullopt;
}

std::optional<std::string> QueueRunner::systemic_issue(
    const std::optional<std::string>& failure_text) {
  if (!failure_text) return std::nullopt;
  return systemic_encode_issue(*failure_text);
}

void QueueRunner::stop_for_queue_issue(const std::string& explanation) {
  if (flags_.stopping.exchange(true)) return;
  flags_.paused = false;
  stopped_for_issue_ = true;
  logs_.feedback("🛑 " + explanation);
  logs_.log(
      "🛑 Queue stopped to prevent additional failures. Correct the issue, use Retry Failed, "
      "then "
      "press Start.");
  refresh_queue_action_buttons();
  wake_runner();
}

fs::path QueueRunner::custom_destination_for_item(const QueueItem& item,
                                                  const std::string& output_root) {
  const fs::path source_folder = absolute_normal(path_from_utf8(item.src_path)).parent_path();
  const fs::path source_root = item.source_root.empty()
                                   ? source_folder.parent_path()
                                   : absolute_normal(path_from_utf8(item.source_root));
  fs::path relative = source_folder.lexically_relative(source_root);
  const std::string text = path_to_utf8(relative);
  const bool leaves_root = text.empty() || text == "." || text == ".." ||
                           starts_with(text, "../") || starts_with(text, "..\\");
  if (leaves_root) relative = source_folder.filename();
  return absolute_normal(expand_home(output_root)) / relative;
}

// --- One item ---

void QueueRunner::queue_item_worker_entry(const QueueItem& item) {
  std::string error;
  try {
    process_queue_item(item);
    return;
  } catch (const UiQueueClosed&) {
    return;  // the window is gone: nothing left to record the outcome in
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  try {
    queue_.update(item.id, [&](QueueItem& stored) {
      stored.status = ItemStatus::Failed;
      stored.last_error = "Worker error: " + error;
      stored.force_run_once = false;
    });
    logs_.log("❌ Worker failed for " + file_name_of(item.src_path) + ": " + error);
  } catch (...) {
  }
}

// The upper end of the Max retries setting.
constexpr long long MAX_RETRIES_LIMIT = 10;

long long QueueRunner::retry_limit(const QueueItem& item) {
  const std::shared_ptr<const RunContext> context = context_.latest();
  if (context && context->retry_limit_override)
    return std::max<long long>(0, *context->retry_limit_override);
  auto setting = [&context]() -> long long {
    return context && context->retry_limit ? *context->retry_limit : 0;
  };
  // Clamped to the range of the Max retries setting: a stored -1e6 or 1e18 must not mean
  // "never retry" by overflow, or "retry for ever".
  if (const auto& stored = item.plan->max_retries)
    return std::clamp<long long>(*stored, 0, MAX_RETRIES_LIMIT);
  return setting();
}

// The queue's side of the clean-up: every item as a source, and the output folders to keep.
CleanupContext QueueRunner::cleanup_context(long long id) {
  CleanupContext context;
  context.snapshot = [this, id] {
    const std::vector<QueueItem> items = queue_.snapshot();
    CleanupSnapshot snapshot;
    snapshot.sources = cleanup_sources_of(items);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) snapshot.own = i;
    return snapshot;
  };
  context.protected_folders = [this] {
    std::vector<ProtectedFolder> folders;
    for (const QueueItem& each : queue_.snapshot()) {
      if (!each.dest_folder.empty())
        folders.push_back({expand_home(each.dest_folder), "the output folder"});
    }
    const std::string root = default_output();
    if (!root.empty()) folders.push_back({expand_home(root), "the default output folder"});
    return folders;
  };
  // The settled state is on disk before any source moves to the trash.
  context.before_moving = [this] { state_file_.flush(); };
  return context;
}

void QueueRunner::process_queue_item(const QueueItem& item) {
  const long long id = item.id;

  // Storage that vanished since the claim puts the item back.
  if (auto issue = queue_storage_issue(item)) {
    queue_.update(id, [&](QueueItem& stored) {
      stored.status = ItemStatus::Pending;
      stored.last_error = *issue;
    });
    stop_for_queue_issue(*issue);
    return;
  }

  // Destination: empty lets the encode job choose a folder beside the source.
  ItemRequest request;
  request.src_path = item.src_path;
  const std::string root = item.dest_folder.empty() ? default_output() : item.dest_folder;
  if (!root.empty()) request.destination = path_to_utf8(custom_destination_for_item(item, root));
  request.plan = item.plan;
  request.forced = item.force_run_once;

  // The attempt; a forced attempt is used up whatever its result.
  const CleanupContext context = cleanup_context(id);
  ItemOutcome outcome;
  try {
    outcome = pipeline_.run(request, context);
  } catch (...) {
    queue_.update(id, [](QueueItem& stored) { stored.force_run_once = false; });
    throw;
  }
  queue_.update(id, [](QueueItem& stored) { stored.force_run_once = false; });

  switch (outcome.kind) {
    case ItemOutcomeKind::done:
      settle_done(item, outcome);
      break;
    case ItemOutcomeKind::skipped:
      settle_skipped(item, outcome);
      break;
    case ItemOutcomeKind::failed:
    case ItemOutcomeKind::rejected:
      settle_failed(item, request.forced, outcome);
      break;
  }

  // The state file and the queue bar follow the change by themselves; sources the plan asks to
  // delete go now.
  if (const std::optional<QueueItem> settled = queue_.get(id))
    pipeline_.clean_up_sources(settled->src_path, settled->status == ItemStatus::Done, context);
}

void QueueRunner::settle_done(const QueueItem& item, const ItemOutcome& outcome) {
  const std::string& output_path = *outcome.output_path;
  const long long output_size = file_size_or_zero(path_from_utf8(output_path));
  queue_.update(item.id, [&](QueueItem& stored) {
    stored.status = ItemStatus::Done;
    stored.output_path = output_path;
    stored.original_size = outcome.source_size;
    stored.output_size = output_size;
    stored.verification = outcome.verification;
    stored.proof = outcome.proof;
    stored.skip_reason.reset();
  });
  {
    std::lock_guard lock(statistics_.queue_accounting_lock);
    statistics_.completed_videos += 1;
  }
  history_.record_history_and_stats(item.src_path, output_path, outcome.source_size,
                                    outcome.checked_plan, &outcome.result.source_record,
                                    &outcome.output_probe, outcome.verification);
}

void QueueRunner::settle_skipped(const QueueItem& item, const ItemOutcome& outcome) {
  // The job has counted the skip.
  queue_.update(item.id, [&](QueueItem& stored) {
    stored.status = ItemStatus::Skipped;
    stored.skip_reason = outcome.skip_reason;
  });
  history_.update_stats_tab();
}

void QueueRunner::settle_failed(const QueueItem& item, bool forced, const ItemOutcome& outcome) {
  // The item keeps the one line that says what went wrong (the whole output is in the debug log);
  // a reason that would fail every later item too stops the queue.
  const std::string& failure_text = outcome.result.failure;
  std::string error = outcome.error;
  const std::optional<QueueItem> current = queue_.get(item.id);
  std::optional<std::string> issue = queue_storage_issue(current ? *current : item);
  if (!issue && !failure_text.empty()) issue = systemic_issue(failure_text);
  if (issue) {
    error = *issue;
    stop_for_queue_issue(*issue);
  }
  const long long limit = retry_limit(current ? *current : item);
  queue_.update(item.id, [&](QueueItem& stored) {
    const bool retry = !forced && !outcome.failure_is_final && stored.attempts <= limit &&
                       !flags_.force_stopping && !issue;
    stored.status = retry ? ItemStatus::Pending : ItemStatus::Failed;
    stored.last_error = error;
  });
}

}  // namespace trevana
