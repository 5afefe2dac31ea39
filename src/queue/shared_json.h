// A JSON value that copies share until one of them changes it.
//
// Queue items carry a probe record and a whole plan; the views, the runner and the state-file writer
// copy items all the time, and for a long queue deep copies of those two documents made every
// snapshot (taken under the queue's lock) cost hundreds of milliseconds. Copies of a SharedJson share
// one immutable document; a change through the non-const accessors first takes a private copy when
// the document is shared. A document is only ever changed through its owner, and the queue changes
// its items only under its lock, so a document that other copies can see is never written.
//
// A document can also keep one text made from it (the state file's rendering): a long queue's
// items mostly keep their documents from one save to the next, so each save re-renders only what
// changed. Changing the document drops the text.
//
// A document read from the state file may start as just that text (`from_text`): it is built the
// first time something reads it (once, whichever thread asks first), `pick` reads a few of its
// top-level members without building it, and until it changes a save writes the text back as it
// was read. A long queue loads several times faster, and documents nobody opens are never built.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

namespace trevana {

class SharedJson {
 public:
  using json = nlohmann::ordered_json;

  SharedJson() : doc_(std::make_shared<Doc>(json::object())) {}
  SharedJson(json value) : doc_(std::make_shared<Doc>(std::move(value))) {}  // NOLINT: implicit
  SharedJson(std::initializer_list<nlohmann::detail::json_ref<json>> init)
      : SharedJson(json(init)) {}

  SharedJson& operator=(json value) {
    doc_ = std::make_shared<Doc>(std::move(value));
    return *this;
  }

  SharedJson& operator=(std::initializer_list<nlohmann::detail::json_ref<json>> init) {
    return *this = json(init);
  }

  // An object known only by its JSON text, valid and checked already (the state file's reader
  // checks the whole file), which is also its rendering under `render_key` (none: the text is not
  // a rendering, and a save renders the document afresh). `object_text` lies within `owner`, which
  // the document keeps.
  static SharedJson from_text(std::shared_ptr<const void> owner, std::string_view object_text,
                              std::optional<int> render_key);

  const json& get() const { return doc_->document(); }
  operator const json&() const { return doc_->document(); }  // NOLINT: reads go to the document

  // The document for changing: a private copy first when other copies share it.
  json& mutate() {
    const json& current = doc_->document();
    if (doc_.use_count() > 1) {
      doc_ = std::make_shared<Doc>(current);
    } else {
      std::lock_guard lock(doc_->text_mutex);
      doc_->text_owner.reset();
      doc_->text = {};
    }
    return doc_->value;
  }

  // A text that stays valid for as long as the object is held.
  struct Text {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };

  // The text `render` makes of the document under `key` (for instance an indentation depth),
  // made once and kept with the document until it changes or another key is asked for.
  Text rendered(int key, const std::function<std::string(const json&)>& render) const {
    std::lock_guard lock(doc_->text_mutex);
    if (!doc_->text_owner || !doc_->text_key || *doc_->text_key != key) {
      doc_->build_locked();
      auto made = std::make_shared<const std::string>(render(doc_->value));
      doc_->text = *made;
      doc_->text_owner = std::move(made);
      doc_->text_key = key;
    }
    return Text{doc_->text_owner, doc_->text};
  }

  // The top-level members named in `keys` (those present), as an object; a document still in
  // its text form is not built for it.
  json pick(std::initializer_list<std::string_view> keys) const;

  // The reads the queue code uses, forwarded to the document.
  bool is_object() const { return !doc_->built() || doc_->value.is_object(); }
  bool empty() const { return get().empty(); }
  template <class K>
  bool contains(K&& key) const {
    return get().contains(std::forward<K>(key));
  }
  template <class K>
  json::size_type count(K&& key) const {
    return get().count(std::forward<K>(key));
  }
  template <class K>
  json::const_iterator find(K&& key) const {
    return get().find(std::forward<K>(key));
  }
  json::const_iterator begin() const { return get().cbegin(); }
  json::const_iterator end() const { return get().cend(); }
  template <class K>
  const json& at(K&& key) const {
    return get().at(std::forward<K>(key));
  }
  template <class K, class D>
  decltype(auto) value(K&& key, D&& fallback) const {
    return get().value(std::forward<K>(key), std::forward<D>(fallback));
  }
  template <class K>
  const json& operator[](K&& key) const {
    return get()[std::forward<K>(key)];
  }
  template <class K>
  json& operator[](K&& key) {
    return mutate()[std::forward<K>(key)];
  }

  friend bool operator==(const SharedJson& a, const SharedJson& b) {
    return a.doc_ == b.doc_ || a.get() == b.get();
  }
  friend bool operator==(const SharedJson& a, const json& b) { return a.get() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedJson& value) {
    return out << value.get();
  }

 private:
  struct Doc {
    explicit Doc(json v) : value(std::move(v)), ready(true) {}
    Doc(std::shared_ptr<const void> owner, std::string_view source, std::optional<int> key)
        : ready(false), text_owner(std::move(owner)), text(source), text_key(key) {}

    bool built() const { return ready.load(std::memory_order_acquire); }
    const json& document() {
      if (!built()) {
        std::lock_guard lock(text_mutex);
        build_locked();
      }
      return value;
    }
    // Builds the document from its text (which, until then, always holds it). text_mutex held.
    void build_locked();

    json value;
    std::atomic<bool> ready;
    std::mutex text_mutex;
    std::shared_ptr<const void> text_owner;  // keeps `text` valid; none: no text
    std::string_view text;
    std::optional<int> text_key;  // what `text` renders; none: it is only the source
  };

  std::shared_ptr<Doc> doc_;
};

}  // namespace trevana
