/*
 * Joins status and optional mark into a new string, leaving `fields` unmarked.
 */
#include "views/queue_columns.h"

namespace trevana {

std::string status_cell(const QueueItem& item, const QueueRowFields& fields) {
  if (const auto mark = verification_mark(item)) return fields.status + " " + *mark;
  return fields.status;
}

}  // namespace trevana
