// The queue list's columns, one row each: heading, starting width, alignment and what a cell shows
// (and, for some, its tooltip). The window's list model and page read nothing else about columns,
// so a column for a datum the item already holds is one more row here.
// Constant table and pure functions: safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "queue/item_verification.h"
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

// The Status cell: a done item whose output was not verified (or not proven whole) carries the
// mark after its status (the filter still reads the plain status).
std::string status_cell(const QueueItem& item, const QueueRowFields& fields);

// In display order. The last column takes the rest of the list's width. The table's size follows
// from its rows.
// clang-format off
inline constexpr auto QUEUE_COLUMNS = std::to_array<QueueColumn>({
    {"File",        240, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.file; },     nullptr},
    {"Folder",      220, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.folder; },   nullptr},
    // The tooltip says what the checks of its output found, or why it was not kept.
    {"Status",       90, ColumnAlignment::Centre, status_cell,                                                          outcome_tip},
    {"Attempts",     80, ColumnAlignment::Centre, [](const QueueItem&, const QueueRowFields& f) { return f.attempts; }, nullptr},
    {"Output Path", 360, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.output; },   nullptr},
});
// clang-format on

}  // namespace trevana
