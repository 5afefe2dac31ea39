/*
 * Converts loosely typed JSON values and text into C++ numbers, booleans and strings, giving an
 * empty result where a value cannot be read. The text helpers normalise input for the parsers, the
 * value converters build on those parsers, and the member functions add a key lookup that
 * tolerates a non-object or a missing key. Integer conversions clamp values beyond the target
 * range instead of rejecting them.
 */
#include "policy/record_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/text_util.h"

namespace trevana::record_values {

std::string lower_ascii(std::string_view text) { return to_lower_ascii(text); }

// The result is a view into the caller's text and must not outlive it. The qualified call is
// needed because a plain trim here would name this function and recurse.
std::string_view trim(std::string_view text) { return trevana::trim(text); }

std::string folded(std::string_view text) { return lower_ascii(trim(text)); }

std::optional<double> parse_real(std::string_view text) {
  text = trim(text);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // from_chars would also take "inf"/"nan"; demand a decimal digit (or a dot) up front instead.
  const char lead = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!(lead == '.' || (lead >= '0' && lead <= '9'))) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text must be consumed: "1e3" gives 1000, while "12k" stops at the k and gives
  // nothing. A magnitude too large for a double is refused as well.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> number_of(const nlohmann::ordered_json& value) {
  // JSON booleans are not numbers to the library, so they fall through to the empty result.
  if (value.is_number()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
  }
  if (value.is_string()) return parse_real(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<bool> parse_truth_text(std::string_view text) {
  const std::string word = folded(text);
  if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
  // Empty or blank text counts as false, not as unreadable. Text is matched by word, so "2" gives
  // nothing although the number 2 is true in truth_of.
  if (word == "false" || word == "no" || word == "off" || word == "0" || word.empty()) return false;
  return std::nullopt;
}

std::optional<bool> truth_of(const nlohmann::ordered_json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return std::nullopt;
    return number != 0.0;
  }
  if (value.is_string()) return parse_truth_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<long long> integer_of(const nlohmann::ordered_json& value) {
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values and
  // reading those as long long would wrap above its maximum. Here they are clamped.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
               ? std::numeric_limits<long long>::max()
               : static_cast<long long>(n);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return std::nullopt;
    return saturating_truncate(number);
  }
  if (value.is_string()) {
    const std::string_view text = trim(value.get_ref<const std::string&>());
    // Whole-number texts exactly (a double would round 9007199254740993).
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long whole = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, whole);
    if (!digits.empty() && ec == std::errc() && ptr == end) return whole;
    // Reached by fractions, exponents and whole numbers too long for long long: "12.7" gives 12,
    // "1e3" gives 1000, and "99999999999999999999" is clamped to the largest long long.
    if (const auto real = parse_real(text)) return saturating_truncate(*real);
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  // dump() yields the JSON spelling, so true becomes "true" and 5 becomes "5".
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::nullopt;
}

// Treats an explicit null like a missing key. The returned pointer refers into the object, so it
// is valid only while that object lives and is not modified.
const nlohmann::ordered_json* member_value(const nlohmann::ordered_json& object,
                                           std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<bool> member_truth(const nlohmann::ordered_json& object, std::string_view key) {
  const auto* value = member_value(object, key);
  return value ? truth_of(*value) : std::nullopt;
}

std::optional<long long> member_integer(const nlohmann::ordered_json& object,
                                        std::string_view key) {
  const auto* value = member_value(object, key);
  return value ? integer_of(*value) : std::nullopt;
}

std::optional<double> member_number(const nlohmann::ordered_json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // A null member needs no test of its own, since number_of gives nothing for it.
  return number_of(*it);
}

std::optional<std::string> member_text(const nlohmann::ordered_json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  // Stricter than text_of: a number or boolean is not converted and gives nothing, while an empty
  // string is returned as present.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

int positive_int(const nlohmann::ordered_json& object, std::string_view key) {
  const auto number = member_number(object, key);
  if (!number) return 0;
  const double truncated = std::trunc(*number);
  // Testing after truncation sends 0.9, zero and negatives to 0, the same result as a missing or
  // unreadable member. The upper clamp comes before the cast because casting a double beyond int
  // is undefined.
  if (truncated < 1.0) return 0;
  return truncated >= static_cast<double>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(truncated);
}

long long saturating_truncate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9.2233720368547748e18;  // 2^63, the first double past LLONG_MAX
  if (value >= kMax) return std::numeric_limits<long long>::max();
  // -2^63 is exactly the smallest long long, so equality loses nothing here. After both tests the
  // final cast is in range.
  if (value <= -kMax) return std::numeric_limits<long long>::min();
  return static_cast<long long>(value);
}

}  // namespace trevana::record_values
