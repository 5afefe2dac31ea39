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
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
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

  const json& get() const { return doc_->value; }
  operator const json&() const { return doc_->value; }  // NOLINT: reads go to the document

  // The document for changing: a private copy first when other copies share it.
  json& mutate() {
    if (doc_.use_count() > 1) {
      doc_ = std::make_shared<Doc>(doc_->value);
    } else {
      std::lock_guard lock(doc_->text_mutex);
      doc_->text.reset();
    }
    return doc_->value;
  }

  // The text `render` makes of the document under `key` (for instance an indentation depth),
  // made once and kept with the document until it changes or another key is asked for.
  std::shared_ptr<const std::string> rendered(
      int key, const std::function<std::string(const json&)>& render) const {
    std::lock_guard lock(doc_->text_mutex);
    if (!doc_->text || doc_->text_key != key) {
      doc_->text = std::make_shared<const std::string>(render(doc_->value));
      doc_->text_key = key;
    }
    return doc_->text;
  }

  // The reads the queue code uses, forwarded to the document.
  bool is_object() const { return doc_->value.is_object(); }
  bool empty() const { return doc_->value.empty(); }
  template <class K>
  bool contains(K&& key) const {
    return doc_->value.contains(std::forward<K>(key));
  }
  template <class K>
  json::size_type count(K&& key) const {
    return doc_->value.count(std::forward<K>(key));
  }
  template <class K>
  json::const_iterator find(K&& key) const {
    return doc_->value.find(std::forward<K>(key));
  }
  json::const_iterator begin() const { return doc_->value.cbegin(); }
  json::const_iterator end() const { return doc_->value.cend(); }
  template <class K>
  const json& at(K&& key) const {
    return doc_->value.at(std::forward<K>(key));
  }
  template <class K, class D>
  decltype(auto) value(K&& key, D&& fallback) const {
    return doc_->value.value(std::forward<K>(key), std::forward<D>(fallback));
  }
  template <class K>
  const json& operator[](K&& key) const {
    return static_cast<const json&>(doc_->value)[std::forward<K>(key)];
  }
  template <class K>
  json& operator[](K&& key) {
    return mutate()[std::forward<K>(key)];
  }

  friend bool operator==(const SharedJson& a, const SharedJson& b) {
    return a.doc_ == b.doc_ || a.doc_->value == b.doc_->value;
  }
  friend bool operator==(const SharedJson& a, const json& b) { return a.doc_->value == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedJson& value) {
    return out << value.doc_->value;
  }

 private:
  struct Doc {
    explicit Doc(json v) : value(std::move(v)) {}
    json value;
    std::mutex text_mutex;
    std::shared_ptr<const std::string> text;
    int text_key = 0;
  };

  std::shared_ptr<Doc> doc_;
};

}  // namespace trevana
