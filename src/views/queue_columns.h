// The queue list's columns, one row each: heading, starting width, alignment and what a cell shows
// (and, for some, its tooltip). The window's list model and page read nothing else about columns,
// so a column for a datum the item already holds is one more row here.
// Constant table and pure functions: safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "queue/queue_item.h"
#include "views/queue_view.h"

namespace trevana {

enum class ColumnAlignment { Left, Centre };

struct QueueColumn {
  std::string_view title;
  int width;  // starting width in pixels (a heading that needs more gets more)
  ColumnAlignment alignment;
  // The cell's text; `fields` are the item's row fields (queue_row_fields).
  std::string (*text)(const QueueItem& item, const QueueRowFields& fields);
  // The cell's tooltip, or nothing for the cell's own text; nullptr for a column without one.
  std::optional<std::string> (*tip)(const QueueItem& item);
};

// In display order. The last column takes the rest of the list's width.
extern const std::array<QueueColumn, 5> QUEUE_COLUMNS;

}  // namespace trevana
