// The plain-text report of one queue item that the details window shows.
//
// It states what is known about the source (from the item's stored quick probe record), what the
// item's plan will produce for that source (the quality preset resolved against it, the effective
// encoder, size, colour, rate control, the action for each audio track, subtitles, upscaling) and
// how the skip rules evaluate. Computed on demand; it starts no process and changes nothing.
//
// Threads: the UI thread (the item's plan is laid over a snapshot of the live settings, as the
// encode job lays it over the pushed one).
#pragma once

#include <string>

namespace trevana {

class Settings;
struct QueueItem;

// The report: lines joined by "\n", without a trailing newline.
std::string format_details_text(const QueueItem& item, const Settings& live);

}  // namespace trevana
