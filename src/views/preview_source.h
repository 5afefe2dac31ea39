// The source the quality and audio presets are evaluated against in the settings panel.
//
// In the window it is a real queued file: the first item, in queue order, whose row is selected,
// else the first item; its stored quick probe record is used. When there is no item, or the item
// has no record, a substitute is built from the `resolution` setting. The command line has no
// selection: it names a file (its quick record is used) or takes the substitute.
//
// Threads: the UI thread (it reads the `resolution` setting and calls the selection provider).
// The queue is read through its own lock, so workers may change it meanwhile.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "policy/probe_record.h"

namespace trevana {

class QueueManager;
class Settings;

// The substitute record: the size that `resolution` names (parse_resolution_value), or 1920x1080
// when it names none, as width/height and display_width/display_height, fps 30.0, is_hdr false,
// bit_depth 8 and an empty audio_streams list.
ProbeRecord substitute_preview_record(std::string_view resolution);

class PreviewSource {
 public:
  // The identifiers of the selected queue rows, in any order (the window's queue view).
  using SelectionProvider = std::function<std::vector<long long>()>;

  // Starts on the queue without a selection (the first item). Both references must outlive this.
  PreviewSource(const QueueManager& queue, const Settings& settings);

  // Queue mode with the window's selection (an empty function: nothing is selected).
  void use_queue(SelectionProvider selection = {});
  // A fixed record instead of the queue (the command line's --preview FILE).
  void use_record(ProbeRecord record);
  // Neither the queue nor a file: always the substitute (the command line without --preview).
  void use_substitute();

  // A copy of the record to evaluate presets against, as described above.
  ProbeRecord preset_preview_probe() const;

 private:
  enum class Mode { Queue, Record, Substitute };

  const QueueManager& queue_;
  const Settings& settings_;
  Mode mode_ = Mode::Queue;
  SelectionProvider selection_;
  std::optional<ProbeRecord> record_;
};

}  // namespace trevana
