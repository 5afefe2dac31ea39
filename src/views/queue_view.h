// The queue list's rules: which items are shown (status filter and search), what a row shows and
// which marks it carries, and the "Total: {n}" text. The window's list model applies them to the
// queue's change events (queue/queue_change_feed.h); nothing here touches a widget.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "queue/queue_item.h"

namespace trevana {

// The status filter's entries, in the order the list offers them. "All" shows every item; any
// other entry shows the items whose status equals it without regard to case.
inline constexpr std::array<std::string_view, 6> QUEUE_FILTERS = {"All",     "Done",   "Running",
                                                                  "Pending", "Failed", "Skipped"};

// Row marks. Exactly one of the two alternating marks, plus "retry" for an item that failed or
// has been tried more than once; "retry" shows the retry background instead of the alternating
// one. A failed item carries "failed" as well, whose background (a tint of the theme's danger
// colour) comes before the others: a failed row must read as failed, not as one more shade of
// the alternation.
inline constexpr std::string_view MARK_EVEN_ROW = "evenrow";
inline constexpr std::string_view MARK_ODD_ROW = "oddrow";
inline constexpr std::string_view MARK_RETRY = "retry";
inline constexpr std::string_view MARK_FAILED = "failed";

// The search text as it is kept: the entered text, trimmed.
std::string normalize_queue_search_text(std::string_view text);

// Unicode case folding for the search (full folding of the Latin, Greek and Cyrillic scripts,
// "ß" to "ss" among them); other characters are kept as they are.
std::string case_fold(std::string_view utf8);

// True when the item passes the filter and the search: the filter, lower-cased, is "all" or equals
// the item's status in lower case; and the search text, trimmed and case-folded, occurs in the
// case-folded file name or the case-folded full source path (an empty search matches everything).
bool queue_item_is_visible(const QueueItem& item, std::string_view filter,
                           std::string_view search_text);

// The same test for many items with one filter and search: the search text is folded once.
class QueueVisibility {
 public:
  QueueVisibility(std::string_view filter, std::string_view search_text);
  bool operator()(const QueueItem& item) const;

 private:
  std::string filter_;  // lower-cased; "" for "all"
  std::string search_;  // trimmed and folded
};

// What one row shows, column by column.
struct QueueRowFields {
  std::string id;        // the row key: the item's identifier in decimal
  std::string file;      // "File": the file name of the source
  std::string folder;    // "Folder": the folder of the source
  std::string status;    // "Status"
  std::string attempts;  // "Attempts", in decimal
  std::string output;    // "Output Path", or empty

  bool operator==(const QueueRowFields&) const = default;
};
QueueRowFields queue_row_fields(const QueueItem& item);

// True when the row carries the "retry" mark.
bool queue_row_needs_retry_mark(const QueueItem& item);
// True when the row carries the "failed" mark.
bool queue_row_needs_failed_mark(const QueueItem& item);
// The marks of a row at `position` among the displayed rows (0 is the top).
std::vector<std::string_view> apply_row_tags(std::size_t position, const QueueItem& item);

// "Total: {n}" with thousands separators ("Total: 1,234").
std::string queue_total_text(long long displayed_rows);

}  // namespace trevana
