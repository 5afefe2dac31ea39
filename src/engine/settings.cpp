/*
 * Turns the setting table into definitions, keeps one live value per setting, and announces
 * changes to subscribed handlers. Values reach a setting by two paths: `set` converts to the
 * setting's kind and throws when text does not fit, while `set_from_text` also checks the bounds
 * and offered choices, then calls `set` and reports refusals as text. So a range such as 16 to 32
 * for `quality` binds text that comes through `set_from_text`, not a direct `set`. The typed
 * readers convert whatever is stored and fall back to false or zero for unreadable text.
 */
#include "engine/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/text_util.h"
#include "policy/encoder_table.h"
#include "policy/record_values.h"
#include "policy/video_presets.h"

namespace trevana {

namespace {

using Kind = SettingKind;

// The whole trimmed text must be a number: "12.0" and "12x" stop the parser early and give
// nothing, as does a value too large for long long. from_chars accepts no leading plus, so it is
// removed first and "+5" reads as 5.
std::optional<long long> parse_integer_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr == text.data() + text.size()) return value;
  return std::nullopt;
}

// from_chars also reads "inf" and "nan"; the finite check turns both away. The decimal sign is a
// point whatever the locale.
std::optional<double> parse_real_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value)) return value;
  return std::nullopt;
}

// to_chars gives the shortest text that reads back as the same double, so 1.0 comes out as "1" and
// gets ".0" to stay recognisable as a real. The "e" and "n" in the search leave forms such as
// "1e+20", "inf" and "nan" without that suffix.
std::string real_to_text(double value) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// What a setting's control offers (see engine/setting_table.h).
struct Choices {
  // Empty means that no list restricts the value; likewise an absent `min` or `max` means no limit
  // on that side.
  std::vector<std::string> allowed;
  std::optional<double> min;
  std::optional<double> max;
};
// The table's rows expand inside this file, so this constant and the helpers below must keep the
// names the rows use.
constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();
Choices any_value() { return {}; }
Choices one_of(std::vector<std::string> allowed) { return {std::move(allowed), {}, {}}; }
// An infinite upper bound is stored as no bound, which `set_from_text` later shows as "inf".
Choices range(double min, double max) {
  return {{}, min, max == UNBOUNDED ? std::nullopt : std::optional<double>(max)};
}
// Both limits apply: for the delay, 7 lies within 0 to 60 but is refused because the list only has
// steps of 5.
Choices range_of(double min, double max, std::vector<std::string> allowed) {
  Choices choices = range(min, max);
  choices.allowed = std::move(allowed);
  return choices;
}
std::vector<std::string> delay_steps() {
  std::vector<std::string> delays;
  for (int seconds = 0; seconds <= 60; seconds += 5) delays.push_back(std::to_string(seconds));
  return delays;
}

SettingDefinition declared(std::string_view name, SettingKind kind, SettingValue value,
                           SettingStorage storage, SettingPage page, std::string_view plan_key,
                           Choices choices) {
  return SettingDefinition{
      std::string(name), kind,        std::move(value), std::move(choices.allowed),
      choices.min,       choices.max, storage,          page,
      plan_key};
}

}  // namespace

// The kinds' texts match the table's choices: a volume of 1.0 becomes "1.0", not "1". The last
// branch takes the one remaining kind, double.
std::string setting_value_text(const SettingValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, bool>)
          return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, long long>)
          return std::to_string(v);
        else
          return real_to_text(v);
      },
      value);
}

std::string_view setting_kind_name(SettingKind kind) {
  switch (kind) {
    case Kind::Text:
      return "text";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
      return "integer";
    case Kind::Real:
      return "real";
  }
  // Reached only by a value that is none of the enumerators.
  return "text";
}

std::optional<bool> parse_bool_text(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;  // a setting needs a word
  return record_values::parse_truth_text(text);
}

std::vector<std::string> encoder_choices(OsKind os) { return encoder_names_for(os); }

std::vector<std::string> video_preset_choices() { return video_preset_names(); }

// Expands each table row into one `declared` call, so the result keeps the table's order. The
// parameter must stay named `os`, because the encoder row uses that name in its choices.
std::vector<SettingDefinition> setting_definitions(OsKind os) {
// The cast to the kind's own type picks the variant's alternative explicitly: 22 is stored as long
// long and "mp4" as std::string, whatever type the literal has.
#define TREVANA_DECLARE_SETTING(name, kind, value, storage, page, ...)                          \
  declared(#name, Kind::kind, SettingValue(SettingType<Kind::kind>(value)),                     \
           SettingStorage::storage, SettingPage::page, {}, __VA_ARGS__),
// `plan_value` is accepted to fit the row but not used here. The name and key can differ:
// `quality` has the plan key "crf".
#define TREVANA_DECLARE_PLAN_SETTING(name, plan_key, kind, value, storage, page, plan_value, ...) \
  declared(#name, Kind::kind, SettingValue(SettingType<Kind::kind>(value)),                     \
           SettingStorage::storage, SettingPage::page, #plan_key, __VA_ARGS__),
  return {TREVANA_SETTING_TABLE(TREVANA_DECLARE_PLAN_SETTING, TREVANA_DECLARE_SETTING)};
#undef TREVANA_DECLARE_PLAN_SETTING
#undef TREVANA_DECLARE_SETTING
}

// ---------------------------------------------------------------------------------------------

Setting::Setting(SettingDefinition definition)
    : definition_(std::move(definition)), value_(definition_.default_value) {}

std::string Setting::text() const { return setting_value_text(value_); }

bool Setting::boolean() const {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return parse_bool_text(v).value_or(false);
        else
          return v != 0;
      },
      value_);
}

long long Setting::integer() const {
  return std::visit(
      [](const auto& v) -> long long {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // Whole numbers are tried first so that long ones do not lose digits by passing through
          // a double. Text such as "2.7" then falls to the real parser and is cut to 2; other text
          // gives 0.
          if (auto i = parse_integer_text(v)) return *i;
          if (auto r = parse_real_text(v)) return static_cast<long long>(*r);
          return 0;
        } else {
          return static_cast<long long>(v);
        }
      },
      value_);
}

double Setting::real() const {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return parse_real_text(v).value_or(0.0);
        else
          return static_cast<double>(v);
      },
      value_);
}

// Converts to the setting's own kind before anything is stored, so a throw for unfit text leaves
// the old value and calls no handler. There is no comparison with the old value: an outermost call
// announces even an equal one.
void Setting::set(const SettingValue& value) {
  SettingValue converted;
  const auto* as_text = std::get_if<std::string>(&value);
  switch (kind()) {
    case Kind::Text:
      converted = setting_value_text(value);
      break;
    case Kind::Boolean:
      if (as_text) {
        auto b = parse_bool_text(*as_text);
        if (!b) throw std::invalid_argument("not a truth value: " + *as_text);
        converted = *b;
      } else {
        converted = std::visit(
            [](const auto& v) -> bool {
              // Text was handled above, but std::visit needs a result for every alternative, so
              // this branch exists only to compile.
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return false;
              else
                return v != 0;
            },
            value);
      }
      break;
    case Kind::Integer:
      if (as_text) {
        auto i = parse_integer_text(*as_text);
        if (!i) throw std::invalid_argument("not a whole number: " + *as_text);
        converted = *i;
      } else {
        converted = std::visit(
            [](const auto& v) -> long long {
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return 0;
              else
                return static_cast<long long>(v);
            },
            value);
      }
      break;
    case Kind::Real:
      if (as_text) {
        auto r = parse_real_text(*as_text);
        if (!r) throw std::invalid_argument("not a number: " + *as_text);
        converted = *r;
      } else {
        converted = std::visit(
            [](const auto& v) -> double {
              if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return 0.0;
              else
                return static_cast<double>(v);
            },
            value);
      }
      break;
  }
  // Stored before the handlers run, so they read the new value from the setting they are given.
  value_ = std::move(converted);
  if (notifying_) {
    // Written while this setting's handlers run (by one of them, or further down a cascade they
    // started): stored at once, announced once they have all returned.
    written_while_notifying_ = true;
    return;
  }
  notifying_ = true;
  try {
    // If 40 is set and a handler clamps it to 32, the first round announces 40 and the nested call
    // only stores 32; the second round announces 32 and ends once nothing else is written. The
    // round limit stops handlers that keep overruling each other from looping forever.
    for (int round = 0; round < MAX_NOTIFY_ROUNDS; ++round) {
      written_while_notifying_ = false;
      const SettingValue announced = value_;
      // Because the copy is what runs, a handler removed during a round is still called in it, and
      // one added has to wait for a later round.
      const auto handlers = handlers_;  // handlers may subscribe or unsubscribe while running
      for (const auto& [token, handler] : handlers) handler(*this);
      // A value corrected inside a handler (a clamp, a pinned choice) is announced again, so a
      // bound control never shows a value the setting does not hold. Writing back the value just
      // announced is not a change and stays silent.
      if (!written_while_notifying_ || value_ == announced) break;
    }
  } catch (...) {
    // Without this reset, every later `set` would take itself for a nested one and store its value
    // without announcing it. The new value stays stored.
    notifying_ = false;
    throw;
  }
  notifying_ = false;
}

int Setting::subscribe(Handler handler) {
  // Tokens count up and are not reused, so an old token cannot remove someone else's handler.
  const int token = next_token_++;
  handlers_.emplace_back(token, std::move(handler));
  return token;
}

void Setting::unsubscribe(int token) {
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                 [&](const auto& h) { return h.first == token; }),
                  handlers_.end());
}

// ---------------------------------------------------------------------------------------------

Settings::Settings(OsKind os) : os_(os) {
  for (auto& definition : setting_definitions(os)) {
    settings_.push_back(std::make_unique<Setting>(std::move(definition)));
    // The name is taken from the stored setting because `definition` has been moved from. Each
    // setting has its own allocation, so these pointers stay valid while the vector grows.
    by_name_.emplace(settings_.back()->name(), settings_.back().get());
  }
}

Setting* Settings::find(std::string_view name) {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

const Setting* Settings::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Setting& Settings::at(std::string_view name) {
  if (Setting* s = find(name)) return *s;
  throw std::out_of_range("unknown setting: " + std::string(name));
}

const Setting& Settings::at(std::string_view name) const {
  if (const Setting* s = find(name)) return *s;
  throw std::out_of_range("unknown setting: " + std::string(name));
}

// Returns nothing on success, else a message for the user, with the setting left as it was. The
// checks run in order: name, kind, bounds, then offered numbers.
std::optional<std::string> Settings::set_from_text(std::string_view name, std::string_view text) {
  Setting* setting = find(name);
  if (!setting) return "unknown setting '" + std::string(name) + "'";
  const SettingDefinition& def = setting->definition();
  const std::string value(text);
  auto not_offered = [&] {
    std::string choices;
    for (const auto& a : def.allowed) choices += (choices.empty() ? "\"" : ", \"") + a + "\"";
    return "'" + value + "' is not a value of " + def.name + " (choose one of " + choices + ")";
  };
  SettingValue parsed;
  // Filled only for the two numeric kinds, so the bounds and list checks below pass over text and
  // booleans.
  std::optional<double> number;
  switch (def.kind) {
    case Kind::Text:
      // Text choices are compared exactly, with case and surrounding spaces: "MP4" does not pick
      // "mp4".
      if (!def.allowed.empty() &&
          std::find(def.allowed.begin(), def.allowed.end(), value) == def.allowed.end()) {
        return not_offered();
      }
      parsed = value;
      break;
    case Kind::Boolean: {
      auto b = parse_bool_text(value);
      if (!b) return def.name + " is a yes/no setting: '" + value + "' is not true or false";
      parsed = *b;
      break;
    }
    case Kind::Integer: {
      auto i = parse_integer_text(value);
      if (!i) return def.name + " takes a whole number: '" + value + "' is not one";
      parsed = *i;
      number = static_cast<double>(*i);
      break;
    }
    case Kind::Real: {
      auto r = parse_real_text(value);
      if (!r) return def.name + " takes a number: '" + value + "' is not one";
      parsed = *r;
      number = *r;
      break;
    }
  }
  if (number) {
    // Both bounds are inclusive: `quality` takes 16 and 32, while 40 gives "quality must lie
    // between 16 and 32: '40' does not".
    if ((def.min && *number < *def.min) || (def.max && *number > *def.max)) {
      auto bound = [&](const std::optional<double>& b, const char* none) {
        if (!b) return std::string(none);
        // Bounds are held as doubles; an integer setting's are cast back so that the message says
        // 16 rather than 16.0.
        return def.kind == Kind::Integer ? std::to_string(static_cast<long long>(*b))
                                         : real_to_text(*b);
      };
      return def.name + " must lie between " + bound(def.min, "-inf") + " and " +
             bound(def.max, "inf") + ": '" + value + "' does not";
    }
    // Numeric choices compare by value, so "1" and "1.00" both pick the volume "1.0".
    if (!def.allowed.empty() &&
        std::none_of(def.allowed.begin(), def.allowed.end(), [&](const std::string& a) {
          auto choice = parse_real_text(a);
          return choice && std::fabs(*choice - *number) < 1e-9;
        })) {
      return not_offered();
    }
  }
  // The value already has the setting's kind, so the conversion in `set` cannot refuse it.
  // Handlers run before this returns, and an exception from one passes to the caller.
  setting->set(parsed);
  return std::nullopt;
}

}  // namespace trevana
