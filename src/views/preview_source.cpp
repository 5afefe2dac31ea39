/*
 * Picks one probe record by a mode that the three setters switch and preset_preview_probe reads.
 * The choice is made afresh on each call. Paths that yield no record end at the substitute built
 * from the settings.
 */
#include "views/preview_source.h"

#include <algorithm>

#include "engine/settings.h"
#include "policy/geometry.h"
#include "queue/queue_model.h"

namespace trevana {

ProbeRecord substitute_preview_record(std::string_view resolution) {
  FrameSize size = parse_resolution_value(resolution);
  // One bad dimension discards both: 0x720 becomes 1920x1080.
  if (size.width <= 0 || size.height <= 0) size = {1920, 1080};
  ProbeRecord record;
  record.probed = true;
  record.width = record.display_width = size.width;
  record.height = record.display_height = size.height;
  record.fps = 30.0;
  record.bit_depth = 8;
  return record;
}

PreviewSource::PreviewSource(const QueueManager& queue, const Settings& settings)
    : queue_(queue), settings_(settings) {}

void PreviewSource::use_queue(SelectionProvider selection) {
  mode_ = Mode::Queue;
  selection_ = std::move(selection);
  record_.reset();
}

void PreviewSource::use_record(ProbeRecord record) {
  mode_ = Mode::Record;
  record_ = std::move(record);
}

void PreviewSource::use_substitute() {
  mode_ = Mode::Substitute;
  record_.reset();
}

ProbeRecord PreviewSource::preset_preview_probe() const {
  // An unprobed record falls through to the substitute, as Record mode skips the queue branch.
  if (mode_ == Mode::Record && record_ && record_->probed) return *record_;
  if (mode_ == Mode::Queue) {
    std::vector<long long> selected;
    if (selection_) selected = selection_();
    std::optional<QueueItem> item;
    if (selected.empty()) {
      const std::vector<QueueItem> first = queue_.snapshot();
      if (!first.empty()) item = first.front();
    } else {
      // binary_search needs sorted ids; the scan keeps queue order, so ids 7 and 3 against a queue
      // of 5, 7, 3 pick 7.
      std::sort(selected.begin(), selected.end());
      for (const QueueItem& candidate : queue_.snapshot()) {
        if (std::binary_search(selected.begin(), selected.end(), candidate.id)) {
          item = candidate;
          break;
        }
      }
    }
    // Selected ids matching no queued item leave this empty and lead to the substitute.
    if (item) {
      // The quick record the item keeps, read as a probe record.
      if (!item->src_info.empty()) return item->src_info.probe_record();
    }
  }
  return substitute_preview_record(settings_.get(setting::resolution));
}

}  // namespace trevana
