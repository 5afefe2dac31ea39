// A JSON value that copies share until one of them changes it.
//
// Queue items carry a probe record and a whole plan; the views, the runner and the state-file writer
// copy items all the time, and for a long queue deep copies of those two documents made every
// snapshot (taken under the queue's lock) cost hundreds of milliseconds. Copies of a SharedJson share
// one immutable document; a change through the non-const accessors first takes a private copy when
// the document is shared. A document is only ever changed through its owner, and the queue changes
// its items only under its lock, so a document that other copies can see is never written.
#pragma once

#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

namespace trevana {

class SharedJson {
 public:
  using json = nlohmann::ordered_json;

  SharedJson() : doc_(empty_object()) {}
  SharedJson(json value) : doc_(std::make_shared<json>(std::move(value))) {}  // NOLINT: implicit
  SharedJson(std::initializer_list<nlohmann::detail::json_ref<json>> init)
      : SharedJson(json(init)) {}

  SharedJson& operator=(json value) {
    doc_ = std::make_shared<json>(std::move(value));
    return *this;
  }

  SharedJson& operator=(std::initializer_list<nlohmann::detail::json_ref<json>> init) {
    return *this = json(init);
  }

  const json& get() const { return *doc_; }
  operator const json&() const { return *doc_; }  // NOLINT: reads go straight to the document

  // The document for changing: a private copy first when other copies share it.
  json& mutate() {
    if (doc_.use_count() > 1) doc_ = std::make_shared<json>(*doc_);
    return *doc_;
  }

  // The reads the queue code uses, forwarded to the document.
  bool is_object() const { return doc_->is_object(); }
  bool empty() const { return doc_->empty(); }
  template <class K>
  bool contains(K&& key) const {
    return doc_->contains(std::forward<K>(key));
  }
  template <class K>
  json::size_type count(K&& key) const {
    return doc_->count(std::forward<K>(key));
  }
  template <class K>
  json::const_iterator find(K&& key) const {
    return doc_->find(std::forward<K>(key));
  }
  json::const_iterator begin() const { return doc_->cbegin(); }
  json::const_iterator end() const { return doc_->cend(); }
  template <class K>
  const json& at(K&& key) const {
    return doc_->at(std::forward<K>(key));
  }
  template <class K, class D>
  decltype(auto) value(K&& key, D&& fallback) const {
    return doc_->value(std::forward<K>(key), std::forward<D>(fallback));
  }
  template <class K>
  const json& operator[](K&& key) const {
    return (*static_cast<const json*>(doc_.get()))[std::forward<K>(key)];
  }
  template <class K>
  json& operator[](K&& key) {
    return mutate()[std::forward<K>(key)];
  }

  friend bool operator==(const SharedJson& a, const SharedJson& b) {
    return a.doc_ == b.doc_ || *a.doc_ == *b.doc_;
  }
  friend bool operator==(const SharedJson& a, const json& b) { return *a.doc_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedJson& value) {
    return out << *value.doc_;
  }

 private:
  static std::shared_ptr<json> empty_object() { return std::make_shared<json>(json::object()); }

  std::shared_ptr<json> doc_;
};

}  // namespace trevana
