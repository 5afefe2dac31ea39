// The user's current choices: one observable value per setting, created with its default.
//
// Settings belong to the UI thread: only it reads or writes them (other threads take a plan
// snapshot through the UI task queue). Every write notifies the setting's handlers, also when the
// value does not change. A write made while the setting's own handlers run (by one of them, or by
// a cascade they started) is stored at once but does not notify within that round; once the round
// is over, a value that differs from the one announced is announced again, so handlers may correct
// the value they react to without looping, and every subscriber (a bound control) ends up seeing
// the value the setting holds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/constants.h"
#include "engine/setting_table.h"

namespace trevana {

enum class SettingKind { Text, Boolean, Integer, Real };
using SettingValue = std::variant<std::string, bool, long long, double>;

// The C++ type of a setting's value.
template <SettingKind K>
struct SettingTypeOf;
template <>
struct SettingTypeOf<SettingKind::Text> { using type = std::string; };
template <>
struct SettingTypeOf<SettingKind::Boolean> { using type = bool; };
template <>
struct SettingTypeOf<SettingKind::Integer> { using type = long long; };
template <>
struct SettingTypeOf<SettingKind::Real> { using type = double; };
template <SettingKind K>
using SettingType = typename SettingTypeOf<K>::type;

// The Options page (or window part) that shows a setting.
enum class SettingPage { queue, video, upscale, audio, subtitles, trim, delay, naming, skips, cleanup };

// A setting known at compile time, with the type of its value: `setting::quality` reads as a
// long long, and a misspelt name does not compile.
template <class T>
struct SettingKey {
  std::string_view name;
};

namespace setting {
#define TREVANA_SETTING_KEY(name, kind, ...) \
  inline constexpr SettingKey<SettingType<SettingKind::kind>> name{#name};
#define TREVANA_PLAN_SETTING_KEY(name, plan_key, kind, ...) TREVANA_SETTING_KEY(name, kind)
TREVANA_SETTING_TABLE(TREVANA_PLAN_SETTING_KEY, TREVANA_SETTING_KEY)
#undef TREVANA_PLAN_SETTING_KEY
#undef TREVANA_SETTING_KEY
}  // namespace setting

std::string_view setting_kind_name(SettingKind kind);
// A value written as text: reals always with a fraction ("1.0"), truth values as "true"/"false".
std::string setting_value_text(const SettingValue& value);

// Where a setting's value is kept between runs.
enum class SettingStorage {
  settings_file,  // the remembered settings (views/settings_file.h)
  state_file,     // the queue state file, beside the queue it belongs to
  session,        // not kept: every start begins with the default
};

struct SettingDefinition {
  std::string name;
  SettingKind kind;
  SettingValue default_value;
  // The values its control offers (empty for free entry). Numeric settings compare them by value.
  std::vector<std::string> allowed;
  std::optional<double> min;  // range of integer and real settings, when bounded
  std::optional<double> max;
  SettingStorage storage = SettingStorage::settings_file;
  SettingPage page = SettingPage::queue;
  std::string_view plan_key;  // the key its value has in an encode plan; empty when no plan has it
};

class Setting {
 public:
  using Handler = std::function<void(Setting&)>;

  explicit Setting(SettingDefinition definition);

  const std::string& name() const { return definition_.name; }
  SettingKind kind() const { return definition_.kind; }
  const SettingDefinition& definition() const { return definition_; }
  const SettingValue& value() const { return value_; }

  // Typed reads; each converts from the stored kind (a text setting read as a number parses it,
  // giving 0 when it is not one).
  std::string text() const;
  bool boolean() const;
  long long integer() const;
  double real() const;

  // Stores the value converted to the setting's kind, then notifies (see above). Throws
  // std::invalid_argument when a text cannot be read as the kind (for example "abc" for an
  // integer).
  void set(const SettingValue& value);

  int subscribe(Handler handler);
  void unsubscribe(int token);

 private:
  SettingDefinition definition_;
  SettingValue value_;
  // Bounds the re-announcements of handlers that keep correcting each other.
  static constexpr int MAX_NOTIFY_ROUNDS = 8;

  std::vector<std::pair<int, Handler>> handlers_;
  int next_token_ = 1;
  bool notifying_ = false;
  bool written_while_notifying_ = false;
};

class Settings {
 public:
  // Every setting with its default. The encoder choices depend on the operating system.
  explicit Settings(OsKind os = CURRENT_OS);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The operating system the settings were made for (its encoder choices).
  OsKind os() const { return os_; }

  // Throws std::out_of_range for an unknown name.
  Setting& at(std::string_view name);
  const Setting& at(std::string_view name) const;
  Setting* find(std::string_view name);
  const Setting* find(std::string_view name) const;

  // All settings in their order of creation.
  const std::vector<std::unique_ptr<Setting>>& all() const { return settings_; }

  // Typed access to a setting declared in engine/setting_table.h.
  template <class T>
  Setting& at(SettingKey<T> key) {
    return at(key.name);
  }
  template <class T>
  const Setting& at(SettingKey<T> key) const {
    return at(key.name);
  }
  template <class T>
  T get(SettingKey<T> key) const {
    const Setting& s = at(key.name);
    if constexpr (std::is_same_v<T, std::string>)
      return s.text();
    else if constexpr (std::is_same_v<T, bool>)
      return s.boolean();
    else if constexpr (std::is_same_v<T, long long>)
      return s.integer();
    else
      return s.real();
  }
  template <class T>
  void set(SettingKey<T> key, const T& value) {
    at(key.name).set(SettingValue(value));
  }

  // Shorthands for reads by name (names that come from outside: the command line, a file).
  std::string text(std::string_view name) const { return at(name).text(); }
  bool boolean(std::string_view name) const { return at(name).boolean(); }
  long long integer(std::string_view name) const { return at(name).integer(); }
  double real(std::string_view name) const { return at(name).real(); }

  // Sets a setting from text, read by its kind and checked against the values its control offers
  // and its range. Returns an explanation when the name is unknown or the value does not fit;
  // nothing on success.
  std::optional<std::string> set_from_text(std::string_view name, std::string_view text);

 private:
  OsKind os_;
  std::vector<std::unique_ptr<Setting>> settings_;
  std::map<std::string, Setting*, std::less<>> by_name_;
};

// The definitions of every setting in order, for the given operating system.
std::vector<SettingDefinition> setting_definitions(OsKind os = CURRENT_OS);

// The Encoder / Resolution presets in display order: "Custom", then "CPU 480p" ... "Intel QSV 8K".
std::vector<std::string> video_preset_choices();

// The encoder names offered on a system, in display order (the encoder table's rows).
std::vector<std::string> encoder_choices(OsKind os = CURRENT_OS);

// Reads text as a truth value: true/false, yes/no, on/off, 1/0 (any case). nullopt otherwise.
std::optional<bool> parse_bool_text(std::string_view text);

}  // namespace trevana
