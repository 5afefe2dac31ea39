#include "queue/item_verification.h"

#include "app/text_util.h"
#include "engine/output_verification.h"
#include "queue/queue_model.h"

namespace trevana {

bool is_verified_done(const QueueItem& item) {
  return item.status == STATUS_DONE && item.verification == VERIFIED_TEXT;
}

std::optional<std::string> verification_mark(const QueueItem& item) {
  if (item.status != STATUS_DONE || !item.verification || *item.verification == VERIFIED_TEXT)
    return std::nullopt;
  return std::string("⚠️ not verified");
}

std::vector<std::string> verification_section(const QueueItem& item) {
  std::vector<std::string> lines = {"Verification:"};
  if (!item.verification) {
    lines.emplace_back("  result     = not checked");
  } else if (*item.verification == VERIFIED_TEXT) {
    lines.emplace_back("  result     = verified");
  } else {
    std::string reason = *item.verification;
    if (starts_with(reason, NOT_VERIFIED_PREFIX)) reason.erase(0, NOT_VERIFIED_PREFIX.size());
    lines.emplace_back("  result     = not verified");
    lines.push_back("  reason     = " + reason);
  }
  return lines;
}

}  // namespace trevana
