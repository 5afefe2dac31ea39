#include "views/queue_columns.h"

#include "queue/item_verification.h"

namespace trevana {

namespace {

// A done item whose output was not verified (or not proven whole) carries the mark after its
// status (the filter still reads the plain status).
std::string status_cell(const QueueItem& item, const QueueRowFields& fields) {
  if (const auto mark = verification_mark(item)) return fields.status + " " + *mark;
  return fields.status;
}

}  // namespace

// clang-format off
const std::array<QueueColumn, 5> QUEUE_COLUMNS = {{
    {"File",        240, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.file; },     nullptr},
    {"Folder",      220, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.folder; },   nullptr},
    // The tooltip says what the checks of its output found, or why it was not kept.
    {"Status",       90, ColumnAlignment::Centre, status_cell,                                                          outcome_tip},
    {"Attempts",     80, ColumnAlignment::Centre, [](const QueueItem&, const QueueRowFields& f) { return f.attempts; }, nullptr},
    {"Output Path", 360, ColumnAlignment::Left,   [](const QueueItem&, const QueueRowFields& f) { return f.output; },   nullptr},
}};
// clang-format on

}  // namespace trevana
