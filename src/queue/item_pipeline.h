// The item pipeline: one source encoded and settled, the same way for every front end (the queue
// runner and `trevana-cli encode`; whatever else runs items, such as a worker of another machine
// or the chunks of a resumed encode, goes through it too).
//
// `run` is one attempt: the encode job, and for an encoded output the checks after it
// (engine/output_checks.h): the duration check, the verification, the proof that the output is
// whole when a delete option may act on its source, and the removal of an output that failed the
// checks. It decides the outcome and returns it. The caller then records the outcome in its own
// books (the runner: the item's fields, retries, history, a stop for a queue issue; the command
// line: its summary lines) and calls `clean_up_sources`, which moves the source and its folder to
// the trash when the plans ask and the rules allow (engine/source_cleanup.h).
//
// Nothing here knows a queue item, a queue or a window: the caller describes the sources and the
// folders to keep through a CleanupContext. Threads: any thread, several attempts at once. The
// checks read the plan the encode job resolved once and encoded with (its result names it), so
// nothing here resolves a plan again or waits for the UI thread for a value.
//
// Status lines of a rejected output (the same for every front end):
//   "❌ {why}: {file}", then "🧹 Removed invalid output: {path}" or
//   "⚠️ Could not remove invalid output {path}: {error}"
// and of a verification that failed (the output stays, the item is done):
//   "⚠️ Output of {file} {verification text}"
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_job.h"
#include "engine/source_cleanup.h"

namespace trevana {

class ActivityLog;
class EncodeEngine;
class MediaProber;
struct RunFlags;

// Every source as the clean-up sees it at one moment, and which one is the item's own.
struct CleanupSnapshot {
  std::vector<CleanupSource> sources;
  std::optional<size_t> own;  // index of the item's own source in `sources`
};

// What the caller tells the pipeline about the other sources of its run.
struct CleanupContext {
  // The sources as they stand now (the queue's items, the command's files), the item's own
  // included with the outcome the caller recorded. Asked before the proof and after the outcome.
  std::function<CleanupSnapshot()> snapshot;
  // The folders that must survive (output folders, the default output folder). Asked only when a
  // source may move.
  std::function<std::vector<ProtectedFolder>()> protected_folders;
  // Runs once before anything may move to the trash (the runner makes its state file current, so
  // a source never goes while the file on disk says its item is still to run). May be empty.
  std::function<void()> before_moving;
};

// One attempt's input.
struct ItemRequest {
  std::string src_path;
  // The folder the output goes to; empty lets the encode job choose the folder beside the source.
  std::string destination;
  // The item's own plan; keys it lacks come from the live plan of the run context.
  SharedItemPlan plan;
  // A forced attempt runs even where a skip rule or an existing output would stop it.
  bool forced = false;
};

enum class ItemOutcomeKind {
  done,      // an output that passed the duration check (verified or not: see `verified`)
  skipped,   // the source was left alone
  failed,    // no output (a failure, or a force stop)
  rejected,  // an output was made but failed the checks and was removed
};

struct ItemOutcome {
  ItemOutcomeKind kind = ItemOutcomeKind::failed;
  // The encode job's result as it came (its failure text in full, the source's probe record).
  EncodeResult result;
  long long source_size = 0;               // bytes, as the attempt started
  std::optional<std::string> output_path;  // done: the finished output
  // done: the verification ("verified" or "not verified: {reason}"), and whether it passed.
  std::string verification;
  bool verified = false;
  // done: the proof's text when a delete option asked for it ("proven", "not proven: {reason}").
  std::optional<std::string> proof;
  std::optional<std::string> skip_reason;  // skipped: why
  // failed: the first meaningful line of the failure text, or "Encode failed" when nothing was
  // learnt; rejected: why the output was not accepted.
  std::string error;
  // failed: another attempt cannot mend it; rejected outputs are never retried either.
  bool failure_is_final = false;
  // The plan the job encoded with (the item's plan over the live plan) and the output's ffprobe
  // inspection: what the history of a done item reads.
  EncodePlan checked_plan;
  nlohmann::ordered_json output_probe;

  bool is_done() const { return kind == ItemOutcomeKind::done; }
};

struct ItemPipelineDependencies {
  ActivityLog& logs;
  MediaProber& prober;
  EncodeEngine& engine;
  SourceCleanup& cleanup;
  const RunFlags& flags;              // a force stop ends the proof's decode early
  std::filesystem::path ffmpeg_path;  // the decodes of the verification and the proof
};

class ItemPipeline {
 public:
  explicit ItemPipeline(ItemPipelineDependencies deps);

  // One attempt at a source, up to its outcome. Errors of the encode job itself are results; an
  // unexpected error (UiQueueClosed when the window is gone, say) is raised to the caller.
  ItemOutcome run(const ItemRequest& request, const CleanupContext& context);

  // After the caller recorded the outcome: the item's source (when `done`) and the source folders
  // that hold it (after any outcome) go to the trash where the plans ask and the rules allow.
  // Nothing happens, not even `before_moving`, when no source asks for either delete option.
  void clean_up_sources(const std::string& src_path, bool done, const CleanupContext& context);

 private:
  // The checks after an encoded result; turns `outcome` into done or rejected.
  void check_encoded_output(const ItemRequest& request, const CleanupContext& context,
                            ItemOutcome& outcome);

  ItemPipelineDependencies deps_;
};

}  // namespace trevana
