#include "queue/item_pipeline.h"

#include <algorithm>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "engine/encode_failure.h"
#include "engine/media_probe.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "engine/run_flags.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

long long file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<long long>(size);
}

}  // namespace

ItemPipeline::ItemPipeline(ItemPipelineDependencies deps) : deps_(std::move(deps)) {}

ItemOutcome ItemPipeline::run(const ItemRequest& request, const CleanupContext& context) {
  ItemOutcome outcome;
  outcome.source_size = file_size_or_zero(path_from_utf8(request.src_path));

  AttemptPlan attempt;
  attempt.item = request.plan;
  attempt.force_run_once = request.forced;
  if (request.forced) deps_.logs.log("⚡ Force-running once: " + file_name_of(request.src_path));
  outcome.result = deps_.engine.encode_one_file(request.src_path, request.destination, &attempt);
  const EncodeResult& result = outcome.result;

  if (result.is_encoded()) {
    // The checks read the plan the job encoded with (named on every encoded result): the item's
    // plan over the live plan, as it stood when the job began.
    outcome.checked_plan = result.plan ? *result.plan : attempt.over(EncodePlan{});
    check_encoded_output(request, context, outcome);
  } else if (result.is_skipped()) {
    outcome.kind = ItemOutcomeKind::skipped;
    outcome.skip_reason = result.skip_reason;
  } else {
    // The one line that says what went wrong (the whole output is in the debug log).
    outcome.kind = ItemOutcomeKind::failed;
    outcome.error = first_meaningful_error_line(result.failure);
    if (outcome.error.empty()) outcome.error = "Encode failed";
    outcome.failure_is_final = result.failure_is_final;
  }
  return outcome;
}

void ItemPipeline::check_encoded_output(const ItemRequest& request, const CleanupContext& context,
                                        ItemOutcome& outcome) {
  const std::string file = file_name_of(request.src_path);
  const fs::path src = path_from_utf8(request.src_path);
  const EncodeResult& result = outcome.result;
  // The output must last as long as the plan says; then it is verified.
  FinishedOutputCheck check =
      check_finished_output(deps_.prober, deps_.ffmpeg_path, src, result, outcome.checked_plan);
  // A verified output that a delete option may act on must prove itself whole first.
  if (check.valid && check.verification->verified && context.snapshot &&
      SourceCleanup::wants_proof(request.src_path, context.snapshot().sources)) {
    const OutputProof proof = prove_finished_output(
        deps_.logs, deps_.prober, deps_.ffmpeg_path, src, result, check, outcome.checked_plan,
        [this] { return deps_.flags.force_stopping.load(); });
    outcome.proof = proof.text();
  }
  outcome.output_probe = std::move(check.output_probe);

  if (check.valid) {
    // A verification that failed is reported; the encode stays done.
    outcome.kind = ItemOutcomeKind::done;
    outcome.output_path = result.output_path;
    outcome.verified = check.verification->verified;
    outcome.verification = check.verification->text();
    if (!outcome.verified) deps_.logs.log("⚠️ Output of " + file + " " + outcome.verification);
    return;
  }

  // An output that fails the checks is not kept.
  outcome.kind = ItemOutcomeKind::rejected;
  outcome.error = check.rejection.value_or(std::string(DURATION_UNVERIFIABLE));
  outcome.failure_is_final = true;
  deps_.logs.log("❌ " + outcome.error + ": " + file);
  std::error_code ec;
  fs::remove(path_from_utf8(*result.output_path), ec);
  if (ec) {
    deps_.logs.log("⚠️ Could not remove invalid output " + *result.output_path + ": " +
                   ec.message());
  } else {
    deps_.logs.log("🧹 Removed invalid output: " + *result.output_path);
  }
}

void ItemPipeline::clean_up_sources(const std::string& src_path, bool done,
                                    const CleanupContext& context) {
  if (!context.snapshot) return;
  const CleanupSnapshot snapshot = context.snapshot();
  const bool asked =
      std::any_of(snapshot.sources.begin(), snapshot.sources.end(),
                  [](const CleanupSource& s) { return s.delete_input_file || s.delete_original; });
  if (!asked) return;
  if (context.before_moving) context.before_moving();
  const std::vector<ProtectedFolder> protected_folders =
      context.protected_folders ? context.protected_folders() : std::vector<ProtectedFolder>{};
  if (done && snapshot.own)
    deps_.cleanup.after_done(snapshot.sources[*snapshot.own], snapshot.sources);
  deps_.cleanup.after_outcome(src_path, snapshot.sources, protected_folders);
}

}  // namespace trevana
