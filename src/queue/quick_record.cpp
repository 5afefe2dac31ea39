#include "queue/quick_record.h"

#include "policy/record_values.h"
#include "queue/state_file_reader.h"

namespace trevana {

// The stored form: the object itself, or (read from the state file) its text until something reads
// more than the duration. Only the lazily built members change once it is shared: the object built
// from the text, the duration read from it and the kept rendering, each under `mutex`, and the
// typed facts, once.
struct QuickRecord::Stored {
  explicit Stored(json object) : value(std::move(object)), ready(true) {
    duration = record_values::member_number(value, "duration");
    duration_ready = true;
  }
  Stored(std::shared_ptr<const void> owner, std::string_view source, std::optional<int> key)
      : ready(false), text_owner(std::move(owner)), text(source), text_key(key) {}

  bool built() const { return ready.load(std::memory_order_acquire); }

  const json& document() {
    if (!built()) {
      std::lock_guard lock(mutex);
      build_locked();
    }
    return value;
  }

  void build_locked() {
    if (ready.load(std::memory_order_relaxed)) return;
    try {
      value = read_state_json(text);
      if (!value.is_object()) value = json::object();
    } catch (const std::exception&) {
      // The text was checked with the whole file; should it still not read, the record is empty
      // rather than half-built.
      value = json::object();
      text_owner.reset();
      text = {};
    }
    ready.store(true, std::memory_order_release);
  }

  std::optional<double> stored_duration() {
    if (duration_ready.load(std::memory_order_acquire)) return duration;
    std::lock_guard lock(mutex);
    if (!duration_ready.load(std::memory_order_relaxed)) {
      std::optional<double> found;
      bool read = false;
      if (!ready.load(std::memory_order_relaxed) && text_owner) {
        try {
          found =
              record_values::member_number(read_state_json_members(text, {"duration"}), "duration");
          read = true;
        } catch (const std::exception&) {
          // Read below from the built (then empty) record.
        }
      }
      if (!read) {
        build_locked();
        found = record_values::member_number(value, "duration");
      }
      duration = found;
      duration_ready.store(true, std::memory_order_release);
    }
    return duration;
  }

  json value;
  std::atomic<bool> ready;
  std::mutex mutex;
  std::shared_ptr<const void> text_owner;  // keeps `text` valid; none: no text
  std::string_view text;
  std::optional<int> text_key;  // what `text` renders; none: it is only the source
  std::atomic<bool> duration_ready{false};
  std::optional<double> duration;
  std::once_flag facts_once;
  std::unique_ptr<const QuickFacts> facts;  // made apart: most records are never opened
};

namespace {

QuickFacts read_facts(const QuickRecord::json& record) {
  QuickFacts facts;
  facts.source = ProbeRecord::from_json(record);
  facts.resolution = record_values::member_text(record, "res").value_or("");
  if (const auto kbps = record_values::member_number(record, "bitrate_k"))
    facts.bitrate_kbps = record_values::saturating_truncate(*kbps);
  return facts;
}

}  // namespace

QuickRecord::QuickRecord() : stored_(std::make_shared<Stored>(json::object())) {}

QuickRecord QuickRecord::from_json(json value) {
  if (!value.is_object()) value = json::object();
  return QuickRecord(std::make_shared<Stored>(std::move(value)));
}

QuickRecord QuickRecord::from_text(std::shared_ptr<const void> owner, std::string_view object_text,
                                   std::optional<int> render_key) {
  return QuickRecord(std::make_shared<Stored>(std::move(owner), object_text, render_key));
}

bool QuickRecord::empty() const { return to_json().empty(); }

bool QuickRecord::has_streams() const { return to_json().contains("audio_streams"); }

std::optional<double> QuickRecord::duration() const { return stored_->stored_duration(); }

void QuickRecord::set_duration(double seconds) {
  json value = stored_.use_count() == 1 ? (stored_->document(), std::move(stored_->value))
                                        : stored_->document();
  value["duration"] = seconds;
  stored_ = std::make_shared<Stored>(std::move(value));
}

const QuickFacts& QuickRecord::facts() const {
  Stored& stored = *stored_;
  std::call_once(stored.facts_once, [&] {
    stored.facts = std::make_unique<const QuickFacts>(read_facts(stored.document()));
  });
  return *stored.facts;
}

const QuickRecord::json& QuickRecord::to_json() const { return stored_->document(); }

QuickRecord::Text QuickRecord::rendered(
    int key, const std::function<std::string(const json&)>& render) const {
  Stored& stored = *stored_;
  std::lock_guard lock(stored.mutex);
  if (!stored.text_owner || !stored.text_key || *stored.text_key != key) {
    stored.build_locked();
    auto made = std::make_shared<const std::string>(render(stored.value));
    stored.text = *made;
    stored.text_owner = std::move(made);
    stored.text_key = key;
  }
  return Text{stored.text_owner, stored.text};
}

}  // namespace trevana
