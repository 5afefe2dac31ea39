// How a queue item's output verification is shown: the mark of its row, the line of
// `trevana-cli list`, the "Verification:" section of its details report. Pure functions of the
// item.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trevana {

struct QueueItem;

// Done, with an output that passed verification.
bool is_verified_done(const QueueItem& item);

// The mark of a done item whose output was not verified ("⚠️ not verified"); nothing otherwise.
std::optional<std::string> verification_mark(const QueueItem& item);

// The details report's section, without a trailing empty line:
//   "Verification:"
//   "  result     = verified" | "not verified" | "not checked"
//   "  reason     = {reason}"   (when not verified)
std::vector<std::string> verification_section(const QueueItem& item);

}  // namespace trevana
