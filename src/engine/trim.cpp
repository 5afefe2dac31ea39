/*
 * Corrects a start and an end in seconds, writes them as ffmpeg or ffplay arguments, and converts
 * times to and from typed text. Both clip_arguments forms go through corrected_clip_range and then
 * clip_args, so a plan and settings with the same values give the same arguments; the settings
 * form also stores the corrected range. preview_clip_command does its own arithmetic because it
 * passes a length. No state is kept between calls.
 */
#include "engine/trim.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/text_util.h"
#include "engine/encode_plan.h"
#include "engine/settings.h"

namespace trevana {

using json = nlohmann::ordered_json;

namespace {

// NaN makes < and > comparisons false, so without this step it would slip through the range
// corrections; infinities become 0 too.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

std::vector<std::string> clip_args(const ClipRange& range) {
  std::vector<std::string> args;
  if (range.start > 0) args.insert(args.end(), {"-ss", format_clip_seconds(range.start)});
  if (range.end != 0 && range.end > range.start)
    args.insert(args.end(), {"-to", format_clip_seconds(range.end)});
  return args;
}

}  // namespace

ClipRange corrected_clip_range(double start, double end) {
  ClipRange range{finite_or_zero(start), finite_or_zero(end)};
  // The start is raised first so that the end is compared with its final value: -5 and -2 become 0
  // and 0, while the other order would leave the end at -2.
  if (range.start < 0) range.start = 0.0;
  if (range.end != 0 && range.end < range.start) range.end = range.start;
  return range;
}

std::string format_clip_seconds(double seconds) {
  // to_chars, unlike printf, ignores the process locale (the GUI toolkit sets it from the system).
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, finite_or_zero(seconds), std::chars_format::fixed, 3);
  return std::string(text, result.ptr);
}

std::string format_clip_time(double seconds) {
  seconds = finite_or_zero(seconds);
  // Rounding to whole milliseconds before splitting lets the carry reach the larger units: 59.9996
  // becomes 60000 ms and prints as 00:01:00.000.
  long long ms = seconds > 0 ? std::llround(seconds * 1000.0) : 0;
  const long long hours = ms / 3'600'000;
  ms %= 3'600'000;
  const long long minutes = ms / 60'000;
  ms %= 60'000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", hours, minutes, ms / 1000,
                ms % 1000);
  return text;
}

std::optional<double> parse_clip_time(std::string_view text) {
  text = trim(text);
  const std::vector<std::string> parts = split(text, ':');
  if (text.empty() || parts.size() > 3) return std::nullopt;
  double total = 0.0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    const bool last = i + 1 == parts.size();
    if (last)
      for (char& c : part)
        if (c == ',') c = '.';  // a decimal comma, as many keyboards type it
    if (part.empty()) return std::nullopt;
    // from_chars alone would also take a minus sign, an exponent, "inf" or "nan".
    for (char c : part)
      if (!((c >= '0' && c <= '9') || (last && c == '.'))) return std::nullopt;
    double value = 0.0;
    const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
    // A number that ends early is refused: "1.2.3" stops after "1.2".
    if (result.ec != std::errc() || result.ptr != part.data() + part.size() ||
        !std::isfinite(value))
      return std::nullopt;
    // The first part has no upper limit, so "90:00" is accepted as 5400 seconds.
    if (i > 0 && value >= 60.0) return std::nullopt;
    // Each step moves the sum up one unit: "1:02:03.5" goes 1, 62, 3723.5.
    total = total * 60.0 + value;
  }
  return total;
}

std::vector<std::string> clip_arguments(const EncodePlan& plan) {
  if (!plan.clip_enabled) return {};
  return clip_args(corrected_clip_range(plan.clip_start, plan.clip_end));
}

std::vector<std::string> clip_arguments(Settings& settings) {
  if (!settings.get(setting::clip_enabled)) return {};
  const ClipRange range =
      corrected_clip_range(settings.get(setting::clip_start), settings.get(setting::clip_end));
  settings.at(setting::clip_start).set(range.start);
  settings.at(setting::clip_end).set(range.end);
  return clip_args(range);
}

std::vector<std::string> preview_clip_command(const std::filesystem::path& ffplay,
                                              const std::filesystem::path& source, double start,
                                              double end) {
  start = finite_or_zero(start);
  end = finite_or_zero(end);
  if (end != 0 && end < start) end = start;
  // A start of 10 and an end of 25 give "-ss 10.000 -t 15.000"; a length of 0 leaves "-t" out, so
  // playback runs to the end.
  const double length = end > start ? end - start : 0.0;
  std::vector<std::string> command = {path_to_utf8(ffplay), "-autoexit"};
  if (start > 0) command.insert(command.end(), {"-ss", format_clip_seconds(start)});
  if (length > 0) command.insert(command.end(), {"-t", format_clip_seconds(length)});
  command.push_back(path_to_utf8(source));
  return command;
}

}  // namespace trevana
