/*
 * Converts item statuses to and from their stored texts through one table indexed by the enum's
 * value.
 */
#include "queue/queue_item.h"

#include <array>
#include <ostream>

namespace trevana {

namespace {

// The order must match ItemStatus from Pending to Failed, since both lookups cast between index
// and enum value.
constexpr std::array<std::string_view, 5> STATUS_TEXTS = {"pending", "running", "done", "skipped",
                                                          "failed"};

}  // namespace

std::string_view status_text(ItemStatus status) {
  const auto index = static_cast<size_t>(status);
  // Other has value 5, one past the table, and so yields the empty text.
  return index < STATUS_TEXTS.size() ? STATUS_TEXTS[index] : std::string_view();
}

ItemStatus status_from_text(std::string_view text) {
  for (size_t i = 0; i < STATUS_TEXTS.size(); ++i) {
    if (STATUS_TEXTS[i] == text) return static_cast<ItemStatus>(i);
  }
  return ItemStatus::Other;
}

std::ostream& operator<<(std::ostream& out, ItemStatus status) {
  if (status == ItemStatus::Other) return out << "(other)";
  return out << status_text(status);
}

std::string_view item_status_text(const QueueItem& item) {
  return item.status == ItemStatus::Other ? std::string_view(item.other_status)
                                          : status_text(item.status);
}

}  // namespace trevana
