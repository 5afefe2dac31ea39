/*
 * Picks single values out of one line of ffmpeg's progress output. Each public parser trims the
 * line, finds its key and hands the text after it to a strict reader, which gives nothing when the
 * value is malformed. The time and speed parsers then go on to a later occurrence of the key,
 * while the size parser accepts only a line that holds nothing else. No state is kept between
 * lines.
 */
#include "policy/progress_parsers.h"

#include <cstdlib>
#include <string>

namespace trevana {

namespace {

// Plain comparisons keep the result independent of the locale, and bytes above 127 count as
// ordinary characters.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && is_space(text[first])) ++first;
  size_t last = text.size();
  while (last > first && is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Positions where `key` starts a word: at the start of the line or right after white space.
template <typename Fn>
std::optional<double> for_each_key(std::string_view line, std::string_view key, Fn&& parse_after) {
  for (size_t pos = line.find(key); pos != std::string_view::npos; pos = line.find(key, pos + 1)) {
    // Skips a key that is only the tail of a longer word; the search resumes one character further
    // on.
    if (pos != 0 && !is_space(line[pos - 1])) continue;
    if (auto value = parse_after(line.substr(pos + key.size()))) return value;
  }
  return std::nullopt;
}

// Consumes a run of digits; returns its length.
size_t digits_at(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

// "H:M:S[.fraction]" at the start of `text`.
std::optional<double> parse_clock(std::string_view text) {
  // "00:01:02.50" gives the parts 0 and 1 and then 2.50 seconds, so 62.5. A minus sign is no
  // digit, which is how negative times fail, and text after the seconds is ignored.
  size_t pos = 0;
  double parts[2];
  for (double& part : parts) {
    const size_t n = digits_at(text, pos);
    // The length test comes before the index, so a clock cut off after its digits is rejected
    // without reading past the end.
    if (n == 0 || pos + n >= text.size() || text[pos + n] != ':') return std::nullopt;
    part = std::strtod(std::string(text.substr(pos, n)).c_str(), nullptr);
    pos += n + 1;
  }
  size_t n = digits_at(text, pos);
  if (n == 0) return std::nullopt;
  if (pos + n < text.size() && text[pos + n] == '.') {
    const size_t fraction = digits_at(text, pos + n + 1);
    // A dot without digits after it is left out of the number, so "1:2:3." still reads as 3723.
    if (fraction > 0) n += 1 + fraction;
  }
  const double seconds = std::strtod(std::string(text.substr(pos, n)).c_str(), nullptr);
  return parts[0] * 3600.0 + parts[1] * 60.0 + seconds;
}

// Optional blanks, a decimal number (with an optional exponent), then "x".
std::optional<double> parse_factor(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const size_t start = pos;
  size_t n = digits_at(text, pos);
  if (n == 0) return std::nullopt;
  pos += n;
  if (pos < text.size() && text[pos] == '.') {
    n = digits_at(text, pos + 1);
    if (n == 0) return std::nullopt;
    pos += 1 + n;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    size_t exp = pos + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    n = digits_at(text, exp);
    if (n == 0) return std::nullopt;
    pos = exp + n;
  }
  // Requiring the "x" rejects a number that was cut short: "1.2" gives nothing, while "1.23e+03x"
  // gives 1230.
  if (pos >= text.size() || text[pos] != 'x') return std::nullopt;
  return std::strtod(std::string(text.substr(start, pos - start)).c_str(), nullptr);
}

}  // namespace

std::optional<double> parse_ffmpeg_progress_time(std::string_view line) {
  const std::string_view text = trimmed(line);
  // The leftmost word that is "time=" or "out_time=" and carries a readable clock.
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // The "time=" inside "out_time=" follows an underscore, so it is passed over here and only the
    // full key can match.
    if (pos != 0 && !is_space(text[pos - 1])) continue;
    for (std::string_view key : {std::string_view("time="), std::string_view("out_time=")}) {
      if (text.substr(pos, key.size()) != key) continue;
      if (auto value = parse_clock(text.substr(pos + key.size()))) return value;
    }
  }
  return std::nullopt;
}

std::optional<double> parse_ffmpeg_progress_speed(std::string_view line) {
  return for_each_key(trimmed(line), "speed=", parse_factor);
}

std::optional<long long> parse_ffmpeg_progress_total_size(std::string_view line) {
  constexpr std::string_view key = "total_size=";
  const std::string_view text = trimmed(line);
  // substr shortens the count at the end of the text, so a line shorter than the key compares
  // unequal instead of failing.
  if (text.substr(0, key.size()) != key) return std::nullopt;
  const std::string_view number = text.substr(key.size());
  // At most 18 digits: no overflow.
  if (number.empty() || number.size() > 18 || digits_at(number, 0) != number.size())
    return std::nullopt;
  return std::strtoll(std::string(number).c_str(), nullptr, 10);
}

}  // namespace trevana
