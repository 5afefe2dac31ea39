// What one change of the queue did, as QueueManager announces it to its listeners.
//
// Every structural operation and every field change that actually changed something is announced
// exactly once, in the order the changes happened (`sequence` counts them from 1). A listener that
// applies the changes in that order to a copy of the list (a view model's rows) holds the same
// order and items as the queue did right after the last change it applied; it never has to look
// the queue up. Positions are list indexes of the whole queue, not of a filtered view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "queue/queue_item.h"

namespace trevana {

// One row moved: take the entry at `from` out of the list, then put it back so that it sits at
// index `to` of the list that results. Both indexes refer to the list as it is when this move is
// applied (after the moves before it in the same change).
struct QueueMove {
  long long id = 0;
  std::size_t from = 0;
  std::size_t to = 0;

  bool operator==(const QueueMove&) const = default;
};

struct QueueChange {
  enum class Kind {
    // `items` were added; `positions[i]` is the index of `items[i]` after the change (ascending).
    // `ids` lists their identifiers in the same order.
    inserted,
    // The items `ids` were removed; `positions[i]` is the index `ids[i]` had before the change
    // (ascending, so removing from the back keeps the other indexes valid).
    removed,
    // The order changed: `moves`, applied one after the other, turn the old order into the new
    // one. `ids` lists the identifiers that moved, in the order of `moves`.
    moved,
    // Fields of `items` changed (the items as they are after the change, identifiers in `ids`, both
    // in list order); `positions[i]` is the index of `items[i]`. Their places did not change.
    updated,
    // The whole list was replaced (a restore) or emptied (clear): `items` is the new list.
    reset,
  };

  Kind kind = Kind::reset;
  std::uint64_t sequence = 0;
  std::vector<long long> ids;
  std::vector<std::size_t> positions;
  std::vector<QueueMove> moves;
  std::vector<QueueItem> items;
};

}  // namespace trevana
