// How a queue item's output verification, and the proof before a delete option acts, are shown:
// the mark of its row, the lines of `trevana-cli list`, the "Verification:" section of its details
// report. Pure functions of the item.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trevana {

struct QueueItem;

// Done, with an output that passed verification.
bool is_verified_done(const QueueItem& item);

// The mark of a done item whose output was not verified ("⚠️ not verified") or not proven whole
// ("⚠️ not proven"); nothing otherwise.
std::optional<std::string> verification_mark(const QueueItem& item);

// What the row's tooltip says about the item's outcome, one line each: why a finished encode was
// not kept, the verification, the proof; nothing when there is none of them.
std::optional<std::string> outcome_tip(const QueueItem& item);

// The details report's section, without a trailing empty line:
//   "Verification:"
//   "  result     = verified" | "not verified" | "not checked"
//   "  reason     = {reason}"   (when not verified)
//   "  proof      = proven" | "not proven: {reason}"   (when a delete option asked for it)
std::vector<std::string> verification_section(const QueueItem& item);

}  // namespace trevana
