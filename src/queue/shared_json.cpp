#include "queue/shared_json.h"

#include "queue/state_file_reader.h"

namespace trevana {

SharedJson SharedJson::from_text(std::string object_text, int render_key) {
  SharedJson document;
  document.doc_ = std::make_shared<Doc>(std::move(object_text), render_key);
  return document;
}

void SharedJson::Doc::build_locked() {
  if (ready.load(std::memory_order_relaxed)) return;
  try {
    value = read_state_json(*text);
  } catch (const std::exception&) {
    // The text was checked with the whole file; should it still not read, the document is empty
    // rather than half-built.
    value = json::object();
    text.reset();
  }
  ready.store(true, std::memory_order_release);
}

SharedJson::json SharedJson::pick(std::initializer_list<std::string_view> keys) const {
  if (!doc_->built()) {
    std::shared_ptr<const std::string> source;
    {
      std::lock_guard lock(doc_->text_mutex);
      if (!doc_->built()) source = doc_->text;
    }
    if (source) {
      try {
        return read_state_json_members(*source, keys);
      } catch (const std::exception&) {
        // Read below from the built (empty) document.
      }
    }
  }
  const json& value = get();
  json picked = json::object();
  if (!value.is_object()) return picked;
  for (std::string_view key : keys) {
    const auto it = value.find(key);
    if (it != value.end()) picked[std::string(key)] = *it;
  }
  return picked;
}

}  // namespace trevana
