// One queued source file and the status values it can hold.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "engine/encode_plan.h"
#include "queue/quick_record.h"

namespace trevana {

// Where an item stands. `Other` is a status this version does not know (a state file written by
// another version, or edited by hand): the item keeps the stored text, shows it, is never claimed,
// and a save writes the text back as it was read.
enum class ItemStatus : std::uint8_t { Pending, Running, Done, Skipped, Failed, Other };

// The status as stored and shown: "pending", "running", "done", "skipped", "failed" ("" for
// Other, whose text the item holds).
std::string_view status_text(ItemStatus status);

// A stored text's status: one of the five texts above, exactly; anything else is Other.
ItemStatus status_from_text(std::string_view text);

std::ostream& operator<<(std::ostream& out, ItemStatus status);

// Bounds of stored numbers: a loaded state file brings its values into range (an identifier past
// the largest is renumbered; attempts are clamped), and a claim never counts attempts past the
// largest, so no increment can overflow.
inline constexpr long long MAX_QUEUE_ITEM_ID = (1LL << 53) - 1;  // exact in any JSON reader
inline constexpr long long MAX_ATTEMPTS = 1'000'000'000;

// One queued source file.
struct QueueItem {
  long long id = 0;      // unique within the running program; the list view's row key
  std::string src_path;  // the source as it was added
  std::string
      dest_folder;  // per-item output root; "" means the Default Output, then next to the source
  ItemStatus status = ItemStatus::Pending;
  std::string other_status;  // the stored text when `status` is Other
  long long attempts = 0;    // claims since the item was added or last reset
  std::optional<std::string> last_error;
  std::optional<std::string> output_path;  // final output of the last successful encode
  std::string source_root;                 // "" means the parent of the source's folder
  long long original_size = 0;             // bytes
  long long output_size = 0;               // bytes
  bool force_run_once = false;  // the next attempt ignores skip rules and replaces an output
  // What the check of `output_path` found when the item was done: "verified", or
  // "not verified: {reason}" (engine/output_verification.h). Nothing for outputs made before the
  // check existed.
  std::optional<std::string> verification;
  // What the check before a delete option acts found (engine/output_proof.h): "proven", or
  // "not proven: {reason}". Nothing when no delete option asked for it.
  std::optional<std::string> proof;
  // Why a finished encode was not kept and the item ended "skipped" ("Kept the original: ...");
  // nothing otherwise.
  std::optional<std::string> skip_reason;
  QuickRecord src_info;  // what the add's probe found of the source
  SharedItemPlan plan;  // the item's own plan

  bool operator==(const QueueItem&) const = default;
};

// The item's status text as stored and shown (an unknown status's own text).
std::string_view item_status_text(const QueueItem& item);

}  // namespace trevana
