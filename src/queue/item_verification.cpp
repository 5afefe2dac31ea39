/*
 * Turns the skip reason, verification and proof texts stored on a queue item into marks, tooltips
 * and report lines. The stored text itself carries the state, so the functions decide by comparing
 * it with the engine's constants.
 */
#include "queue/item_verification.h"

#include "app/text_util.h"
#include "engine/output_proof.h"
#include "engine/output_verification.h"
#include "queue/queue_model.h"

namespace trevana {

bool is_verified_done(const QueueItem& item) {
  return item.status == ItemStatus::Done && item.verification == VERIFIED_TEXT;
}

std::optional<std::string> verification_mark(const QueueItem& item) {
  if (item.status != ItemStatus::Done || !item.verification) return std::nullopt;
  if (*item.verification != VERIFIED_TEXT) return std::string("⚠️ not verified");
  // Reached only once verification has passed, so a failed verification hides the proof's state.
  // An item without a proof gets no mark.
  if (item.proof && *item.proof != PROVEN_TEXT) return std::string("⚠️ not proven");
  return std::nullopt;
}

std::optional<std::string> outcome_tip(const QueueItem& item) {
  std::string tip;
  for (const std::optional<std::string>* part :
       {&item.skip_reason, &item.verification, &item.proof})
    if (*part) tip += (tip.empty() ? "" : "\n") + **part;
  if (tip.empty()) return std::nullopt;
  return tip;
}

std::vector<std::string> verification_section(const QueueItem& item) {
  std::vector<std::string> lines = {"Verification:"};
  if (!item.verification) {
    lines.emplace_back("  result     = not checked");
  } else if (*item.verification == VERIFIED_TEXT) {
    lines.emplace_back("  result     = verified");
  } else {
    std::string reason = *item.verification;
    // The reason line drops the prefix, as the result line already says it; a text without the
    // prefix is shown whole.
    if (starts_with(reason, NOT_VERIFIED_PREFIX)) reason.erase(0, NOT_VERIFIED_PREFIX.size());
    lines.emplace_back("  result     = not verified");
    lines.push_back("  reason     = " + reason);
  }
  if (item.proof) lines.push_back("  proof      = " + *item.proof);
  return lines;
}

}  // namespace trevana
