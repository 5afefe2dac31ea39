// The details of one queue item, opened by a double-click on its row.
//
// A stored probe record without the audio stream list (written by an older version) is replaced by
// a fresh quick probe first, when the source still exists, and the queue state is saved. The quick
// probe is short and bounded by the prober's time-out; the window shows a busy cursor meanwhile.
// The text is the core's details report.
//
// UI thread only.
#pragma once

#include <QWidget>

namespace trevana {

class AppCore;
class TextDialog;

// Opens "Details - {file name}" (920 x 620) for the item and returns the window; nothing when no
// item has that identifier.
TextDialog* show_queue_details_popup(QWidget* owner, AppCore& core, long long item_id);

}  // namespace trevana
