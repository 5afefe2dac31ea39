/*
 * Works out which speed names an encoder offers and keeps the preset setting within them. The
 * encoder's family decides the source: a table, or ffmpeg's help text, which is fetched by a child
 * process, parsed line by line and cached. The cache holds shared futures, so the first caller for
 * an encoder runs the query while later ones wait on its future, and the lock is held only for the
 * map lookup. The setting is adjusted last, from the finished list of choices.
 */
#include "engine/encoder_presets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/settings.h"
#include "policy/encoder_table.h"
#include "policy/quality_presets.h"
#include "policy/record_values.h"

namespace trevana {

namespace rv = record_values;

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

// The cast is needed because isspace is undefined for a negative char, which a byte above 127 can
// be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "  -preset" followed by white space.
bool opens_preset_section(std::string_view line) {
  // The literal is nine characters long and the tenth must be white space, so an option whose name
  // merely begins with "preset" does not open the section.
  return line.size() > 9 && line.substr(0, 9) == "  -preset" && is_space(line[9]);
}

// Two blanks, "-" and a non-blank: the next option of the encoder.
bool is_option_line(std::string_view line) {
  return line.size() > 3 && line.substr(0, 3) == "  -" && !is_space(line[3]);
}

// Five blanks, a name, white space, an optionally signed integer, white space.
std::optional<std::string> named_constant(std::string_view line) {
  // A line such as "     fast   2   E..V" gives "fast". A sixth blank rejects the line, so deeper
  // indented text is not taken for a name.
  if (line.size() < 6 || line.substr(0, 5) != "     " || is_space(line[5])) return std::nullopt;
  size_t pos = 5;
  while (pos < line.size() && !is_space(line[pos])) ++pos;
  const std::string name(line.substr(5, pos - 5));
  const size_t after_name = pos;
  while (pos < line.size() && is_space(line[pos])) ++pos;
  if (pos == after_name) return std::nullopt;
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) ++pos;
  const size_t digits = pos;
  while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) ++pos;
  // A number that ends the line is refused: "     fast   2" gives nothing, since white space must
  // follow the digits.
  if (pos == digits || pos >= line.size() || !is_space(line[pos])) return std::nullopt;
  return name;
}

}  // namespace

// An unknown encoder gives an empty list, which available_encoder_speeds later replaces with
// "medium".
std::vector<std::string> fixed_encoder_speeds(std::string_view encoder) {
  const EncoderRow* row = find_encoder(encoder);
  return row ? to_strings(family_row(row->family).speeds) : std::vector<std::string>{};
}

std::vector<std::string> parse_encoder_preset_names(std::string_view help_text) {
  std::vector<std::string> names;
  bool inside = false;
  for (std::string line : split(help_text, '\n')) {
    // Without this, the carriage return of a CRLF ending would pass as the white space required
    // after a constant's number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      inside = opens_preset_section(line);
      continue;
    }
    // Reading stops at the next option, so constants of the same form under later options are not
    // mixed in.
    if (is_option_line(line)) break;
    if (auto name = named_constant(line)) names.push_back(std::move(*name));
  }
  return names;
}

EncoderPresets::EncoderPresets(std::filesystem::path ffmpeg_path, ActivityLog& log)
    : EncoderPresets(std::move(ffmpeg_path), log, vaapi_speed_multipliers()) {}

EncoderPresets::EncoderPresets(std::filesystem::path ffmpeg_path, ActivityLog& log,
                               SpeedFactorTable& vaapi_table)
    : ffmpeg_path_(std::move(ffmpeg_path)), log_(log), vaapi_table_(vaapi_table) {}

std::vector<std::string> EncoderPresets::query_encoder_preset_names(std::string_view encoder) {
  std::promise<std::vector<std::string>> promise;
  std::shared_future<std::vector<std::string>> answer;
  bool query = false;
  {
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(encoder);
    // Looking up and inserting happen under one lock, so just one thread per encoder finds no
    // entry and becomes the one that queries.
    if (it == cache_.end()) {
      answer = promise.get_future().share();
      cache_.emplace(std::string(encoder), answer);
      query = true;
    } else {
      answer = it->second;
    }
  }
  if (query) {
    std::vector<std::string> names;
    std::string failure;
    // An exception becomes an empty answer so that the promise is still set. Left unset, its
    // destruction would make get() throw for each waiter and for later callers that find the
    // cached future.
    try {
      names = run_query(std::string(encoder), failure);
    } catch (const std::exception& e) {
      names.clear();
      failure = e.what();
    }
    // The answer is published before the debug line: writing it may wait for the UI thread, and
    // the UI thread may itself be waiting here for the same encoder's answer.
    promise.set_value(std::move(names));
    if (!failure.empty())
      log_.debug("Could not query " + std::string(encoder) + " speed presets: " + failure);
  }
  return answer.get();
}

std::vector<std::string> EncoderPresets::run_query(const std::string& encoder,
                                                   std::string& failure) {
  RunOptions options;
  options.timeout = QUERY_TIMEOUT;
  options.process.stderr_mode = StderrMode::Merge;
  const ProcessResult result = run_process(
      {path_to_utf8(ffmpeg_path_), "-hide_banner", "-h", "encoder=" + encoder}, options);
  if (!result.started) {
    failure = result.start_error.empty() ? "ffmpeg could not be started" : result.start_error;
  } else if (result.timed_out) {
    failure = "timed out after " + std::to_string(QUERY_TIMEOUT.count()) + " seconds";
  }
  // Output read before a time-out is dropped, so a list cut short is not cached as if it were
  // complete.
  if (!failure.empty()) return {};
  return parse_encoder_preset_names(result.output);
}

std::vector<std::string> EncoderPresets::available_encoder_speeds(std::string_view encoder) {
  const auto reported_has = [](const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const EncoderFamilyRow& family = family_row_of(encoder);
  switch (family.speed_source) {
    case SpeedSource::Fixed:
      return to_strings(family.speeds);
    case SpeedSource::ReportedRated: {
      // The names the quality plan can rate, fastest first.
      const std::vector<std::string> reported = query_encoder_preset_names(encoder);
      std::vector<std::string> speeds;
      // The loop follows the rated table, not ffmpeg's list, which sets the order and drops names
      // without a factor.
      for (const SpeedFactor& rated : family.speed_factors)
        if (reported_has(reported, rated.speed)) speeds.emplace_back(rated.speed);
      if (speeds.empty()) speeds = {"medium"};
      return speeds;
    }
    case SpeedSource::Reported: {
      const std::vector<std::string> reported = query_encoder_preset_names(encoder);
      if (reported.empty()) return to_strings(family.speeds);
      std::vector<std::string> speeds;
      // The order is fixed here whatever ffmpeg's order was: reported "quality", "other", "speed"
      // gives "speed", "quality". The factor table is extended only when none of the three is
      // found.
      for (const char* name : {"speed", "balanced", "quality"})
        if (reported_has(reported, name)) speeds.emplace_back(name);
      if (!speeds.empty()) return speeds;
      extend_vaapi_speed_multipliers(reported, vaapi_table_);
      return reported;
    }
    // Leaves the switch for the lookup by encoder name below, where the fallback keeps the list
    // from being empty.
    case SpeedSource::FixedPerEncoder:
      break;
  }
  std::vector<std::string> speeds = fixed_encoder_speeds(encoder);
  if (speeds.empty()) speeds = {"medium"};
  return speeds;
}

std::vector<std::string> EncoderPresets::update_available_presets(Settings& settings,
                                                                  std::string_view encoder) {
  const std::vector<std::string> choices = available_encoder_speeds(encoder);
  Setting& preset = settings.at(setting::preset);
  const std::string current = preset.text();
  const std::string current_folded = rv::lower_ascii(current);
  for (const auto& choice : choices) {
    if (rv::lower_ascii(choice) == current_folded) {
      // Only a difference in spelling is written, so a setting that already matches exactly is
      // left untouched.
      if (choice != current) preset.set(choice);
      return choices;
    }
  }
  const auto offered = [&](std::string_view name) {
    return std::find(choices.begin(), choices.end(), name) != choices.end();
  };
  // For choices "speed" and "quality" and a current "P4", neither preferred name is offered, so
  // "speed" is set. An empty list leaves the setting as it was.
  if (offered("Auto")) {
    preset.set(std::string("Auto"));
  } else if (offered("medium")) {
    preset.set(std::string("medium"));
  } else if (!choices.empty()) {
    preset.set(choices.front());
  }
  return choices;
}

}  // namespace trevana
