// The quick record a queue item keeps of its source: what the add's probe found (codec, sizes,
// rates, colour, the audio and subtitle streams as ffprobe listed them, ...) in the form the state
// file stores (engine/media_probe.h, QUICK_RECORD_KEYS).
//
// The queue reads two things of it all the time, the duration (the run's estimate, the duration
// scan) and whether it is known at all; everything else is read when someone opens an item's
// details or the settings preview, through `facts()`: the record read once into types, tolerantly.
// Its stored form is JSON, which only the state file reads and writes: it writes the record as it
// was made or read, keys in their order, values as they were (an older file's record, or one
// edited by hand, reads back the same).
//
// Copies share one immutable stored form, so the views, the runner and the state file copy items
// (under the queue's lock) for the price of a pointer. A change (`set_duration`) makes the record
// its own stored form first. A record read from the state file starts as its text: it is only
// built when something reads more than the duration, and until it changes a save writes that text
// back as it was read, so a long queue loads and saves in a fraction of the time a full reading
// would take. It may also keep one text rendered from it (the state file's form), so a save
// renders only the records that changed since the last.
//
// Threads: const members may be called from any number of threads at once; a record is changed
// only by its owner (the queue changes items only under its lock).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "policy/probe_record.h"

namespace trevana {

// A quick record read into types: the source as a probe record, and the two values that only a
// quick record keeps.
struct QuickFacts {
  ProbeRecord source;
  std::string resolution;                 // "1920x1080", as the add's probe wrote it; "" unknown
  std::optional<long long> bitrate_kbps;  // whole kbps of the file; nothing when unknown ("?")
};

class QuickRecord {
 public:
  using json = nlohmann::ordered_json;

  // A record of nothing (an empty object): no probe has answered for the item yet.
  QuickRecord();

  // The record of a stored or just-made object; a value of another kind gives the empty record.
  static QuickRecord from_json(json value);

  // A record known only by its JSON text, an object the state file's reader has checked already.
  // The text is also its rendering under `render_key` (none: a save renders the record afresh).
  // `object_text` lies within `owner`, which the record keeps.
  static QuickRecord from_text(std::shared_ptr<const void> owner, std::string_view object_text,
                               std::optional<int> render_key);

  // Nothing is known of the source (no probe has answered).
  bool empty() const;

  // The record is a probe's, with the source's stream lists (not only a duration the scan found).
  bool has_streams() const;

  // The stored "duration" as a number (a numeric text reads too), or nothing. Callers decide
  // which values they count as known.
  std::optional<double> duration() const;

  // Stores a duration the scan or an encode found, keeping the other values and their order.
  void set_duration(double seconds);

  // The record read into types, once (it is kept until the record changes).
  const QuickFacts& facts() const;
  // The source as a probe record (policy/probe_record.h): `facts().source`.
  const ProbeRecord& probe_record() const { return facts().source; }

  // The stored form, as the state file writes it.
  const json& to_json() const;

  // A text that stays valid for as long as the object is held.
  struct Text {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };

  // The text `render` makes of the stored form under `key` (the state file's indentation depth),
  // made once and kept until the record changes or another key is asked for.
  Text rendered(int key, const std::function<std::string(const json&)>& render) const;

  friend bool operator==(const QuickRecord& a, const QuickRecord& b) {
    return a.stored_ == b.stored_ || a.to_json() == b.to_json();
  }
  friend std::ostream& operator<<(std::ostream& out, const QuickRecord& record) {
    return out << record.to_json();
  }

 private:
  struct Stored;
  explicit QuickRecord(std::shared_ptr<Stored> stored) : stored_(std::move(stored)) {}

  std::shared_ptr<Stored> stored_;
};

}  // namespace trevana
