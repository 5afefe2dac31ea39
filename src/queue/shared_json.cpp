#include "queue/shared_json.h"

#include "queue/state_file_reader.h"

namespace trevana {

SharedJson SharedJson::from_text(std::shared_ptr<const void> owner, std::string_view object_text,
                                 std::optional<int> render_key) {
  SharedJson document;
  document.doc_ = std::make_shared<Doc>(std::move(owner), object_text, render_key);
  return document;
}

void SharedJson::Doc::build_locked() {
  if (ready.load(std::memory_order_relaxed)) return;
  try {
    value = read_state_json(text);
  } catch (const std::exception&) {
    // The text was checked with the whole file; should it still not read, the document is empty
    // rather than half-built.
    value = json::object();
    text_owner.reset();
    text = {};
  }
  ready.store(true, std::memory_order_release);
}

SharedJson::json SharedJson::pick(std::initializer_list<std::string_view> keys) const {
  if (!doc_->built()) {
    Text source;
    {
      std::lock_guard lock(doc_->text_mutex);
      if (!doc_->built()) source = Text{doc_->text_owner, doc_->text};
    }
    if (source.owner) {
      try {
        return read_state_json_members(source.text, keys);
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
