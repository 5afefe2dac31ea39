// Values a view binds to besides the settings, and events it reacts to.
//
// An Observable holds one value (an enabled state, a hint text, a list of choices) and tells its
// subscribers when the value changes; a binder in the window keeps one widget property in line
// with it, the same way it keeps a control in line with a Setting. An Event carries a one-off
// request that is not a state (bring a tab to the front): every `fire` reaches every subscriber,
// also when the same request is made twice in a row.
//
// Threads: the UI thread only, like the settings. Subscribers run synchronously, in the order they
// subscribed; a subscriber may subscribe or unsubscribe while it runs (the change applies from the
// next notification on) and may set the observable again (the latest value is announced after it).
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace trevana {

namespace observable_detail {

// The subscriber list both kinds share: tokens, and a copy taken for each notification so that
// subscribers may change the list while they run.
template <class Handler>
class Subscribers {
 public:
  int add(Handler handler) {
    const int token = next_token_++;
    handlers_.emplace_back(token, std::move(handler));
    return token;
  }
  void remove(int token) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [&](const auto& entry) { return entry.first == token; }),
                    handlers_.end());
  }
  template <class... Args>
  void notify(const Args&... args) const {
    const auto handlers = handlers_;
    for (const auto& entry : handlers) entry.second(args...);
  }
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<std::pair<int, Handler>> handlers_;
  int next_token_ = 1;
};

}  // namespace observable_detail

template <class T>
class Observable {
 public:
  using Handler = std::function<void(const T&)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& value() const { return value_; }

  // Stores the value and notifies the subscribers when it differs from the one held. A set made by
  // a subscriber while the subscribers run is stored at once and announced after the round, so
  // every subscriber ends up having seen the final value.
  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    if (notifying_) {
      renotify_ = true;
      return;
    }
    notifying_ = true;
    // Bounded: subscribers that keep setting different values cannot loop forever.
    for (int round = 0; round < MAX_ROUNDS; ++round) {
      renotify_ = false;
      const T announced = value_;
      try {
        subscribers_.notify(announced);
      } catch (...) {
        notifying_ = false;
        throw;
      }
      if (!renotify_ || value_ == announced) break;
    }
    notifying_ = false;
  }

  // Returns a token for unsubscribe. The handler is not called with the current value; read
  // value() when binding.
  int subscribe(Handler handler) { return subscribers_.add(std::move(handler)); }
  void unsubscribe(int token) { subscribers_.remove(token); }

 private:
  static constexpr int MAX_ROUNDS = 8;
  T value_{};
  observable_detail::Subscribers<Handler> subscribers_;
  bool notifying_ = false;
  bool renotify_ = false;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(const Args&...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Named so that it does not clash with the toolkit macro "emit".
  void fire(const Args&... args) const { subscribers_.notify(args...); }

  int subscribe(Handler handler) { return subscribers_.add(std::move(handler)); }
  void unsubscribe(int token) { subscribers_.remove(token); }

 private:
  observable_detail::Subscribers<Handler> subscribers_;
};

}  // namespace trevana
