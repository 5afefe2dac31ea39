#include "engine/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "app/text_util.h"
#include "policy/encoder_table.h"
#include "policy/record_values.h"
#include "policy/video_presets.h"

namespace trevana {

namespace {

using Kind = SettingKind;

std::optional<long long> parse_integer_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr == text.data() + text.size()) return value;
  return std::nullopt;
}

std::optional<double> parse_real_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value)) return value;
  return std::nullopt;
}

std::string real_to_text(double value) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

SettingDefinition text(std::string name, std::string value, std::vector<std::string> allowed = {}) {
  return {std::move(name), Kind::Text, std::move(value), std::move(allowed), {}, {}};
}
SettingDefinition kept_in(SettingStorage storage, SettingDefinition definition) {
  definition.storage = storage;
  return definition;
}
SettingDefinition flag(std::string name, bool value) {
  return {std::move(name), Kind::Boolean, value, {}, {}, {}};
}
SettingDefinition integer(std::string name, long long value, double min, double max) {
  return {std::move(name), Kind::Integer, value, {}, min, max};
}
SettingDefinition real(std::string name, double value, std::optional<double> min,
                       std::optional<double> max) {
  return {std::move(name), Kind::Real, value, {}, min, max};
}

}  // namespace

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
  return "text";
}

std::optional<bool> parse_bool_text(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;  // a setting needs a word
  return record_values::parse_truth_text(text);
}

std::vector<std::string> encoder_choices(OsKind os) { return encoder_names_for(os); }

std::vector<std::string> video_preset_choices() { return video_preset_names(); }

std::vector<SettingDefinition> setting_definitions(OsKind os) {
  const std::vector<std::string> resolutions = {"Original",  "7680x4320", "5120x2880",
                                                "3840x2160", "2560x1600", "2560x1440",
                                                "1920x1080", "1280x720",  "854x480"};
  // The delay spin box steps by 5 seconds.
  std::vector<std::string> delays;
  for (int seconds = 0; seconds <= 60; seconds += 5) delays.push_back(std::to_string(seconds));
  auto delay = integer("delay", 0, 0, 60);
  delay.allowed = delays;
  auto volume = real("audio_volume", 1.0, 0.1, 2.0);
  volume.allowed = {"0.1", "0.25", "0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0"};
  return {
      // Naming and output (first group of the start-up order begins with the output folder).
      // The Default Output belongs to the queue: the state file keeps it.
      kept_in(SettingStorage::state_file, text("dest_folder", "")),
      // Video
      text("video_preset", "Custom", video_preset_choices()),
      text("quality_preset", "Balanced",
           {"Custom", "Maximum Quality", "High Quality", "Balanced", "Space Saver",
            "Maximum Compression"}),
      text("hardware_target", "CPU", {"CPU", "Nvidia GPU", "AMD GPU", "Intel GPU"}),
      flag("gpu_decode_scale", false),
      text("output_format", "mp4", {"mp4", "mkv", "webm", "mov", "avi", "flv"}),
      flag("force_10bit", false),
      flag("sdr_to_hdr10", false),
      // The window offers no other mode; earlier labels are reset to this one by its handler.
      text("hdr_mode", "Preserve Source", {"Preserve Source"}),
      text("encoder", "libx265", encoder_choices(os)),
      // Its choices depend on the encoder (and for VAAPI on the installed ffmpeg): free here.
      text("preset", "fast"),
      text("resolution", "Original", resolutions),
      flag("preserve_aspect_ratio", true),
      text("orientation", "Auto", {"Auto", "Landscape", "Portrait"}),
      text("framerate", "Original", {"Original", "60", "59.94", "50", "30", "29.97", "25", "24"}),
      integer("quality", 22, 16, 32),
      flag("auto_crf", true),
      text("video_rate_mode", "Auto", {"Auto", "Custom"}),
      text("video_bitrate_kbps", "auto"),
      text("video_maxrate_kbps", "auto"),
      text("video_bufsize_kbps", "auto"),
      // Audio
      text("audio_policy", "Auto — Copy if Compatible",
           {"Copy Original Tracks", "Auto — Copy if Compatible", "Compress Audio", "Custom"}),
      text("audio_codec", "aac", {"aac", "mp3", "opus", "copy"}),
      text("audio_bitrate", "192k",
           {"64k", "96k", "128k", "160k", "192k", "224k", "256k", "320k", "384k", "512k"}),
      text("sample_rate", "48000", {"44100", "48000", "96000"}),
      text("audio_channels", "2", {"Original", "1", "2", "5.1"}),
      volume,
      flag("normalize_audio", false),
      flag("remove_audio", false),
      flag("audio_only", false),
      // Subtitles and trim
      text("subtitle_mode", "none", {"none", "remove", "embed", "burn"}),
      flag("sanitize_subtitles", false),
      text("manual_subtitle_file", ""),
      // A trim range belongs to the files queued while it is set, not to the next day's: a range
      // left on would silently cut every file queued after a restart.
      kept_in(SettingStorage::session, flag("clip_enabled", false)),
      kept_in(SettingStorage::session, text("clip_source_file", "")),
      kept_in(SettingStorage::session, real("clip_start", 0.0, 0.0, std::nullopt)),
      kept_in(SettingStorage::session, real("clip_end", 0.0, 0.0, std::nullopt)),
      // Naming, timing, skips and clean-up
      delay,
      flag("append_folder", true),
      text("folder_suffix", "_converted"),
      flag("append_filename", false),
      text("filename_suffix", "_converted"),
      // The output gets the source's modification and access times.
      flag("keep_file_dates", true),
      text("skip_folder_words", "converted"),
      text("skip_file_words", "sample,converted"),
      flag("skip_if_hevc", false),
      flag("skip_if_low_bitrate", false),
      flag("skip_if_same_resolution", false),
      // An output not this much smaller than its source is discarded and the source kept.
      flag("keep_only_if_smaller", false),
      integer("min_saving_percent", 5, 0, 90),
      flag("delete_input_file", false),
      flag("delete_original", false),
      // Before a delete option acts, the output is also decoded from end to end.
      flag("verify_full_decode", true),
      flag("cleanup_rename_files", false),
      flag("cleanup_rename_folders", false),
      text("cleanup_file_suffix_input", "_converted"),
      text("cleanup_folder_suffix_input", "_converted"),
      // Upscaling
      text("upscale_mode", "none", {"none", "ffmpeg_basic", "ffmpeg_enhanced", "ai"}),
      flag("upscale_sharpen", false),
      flag("upscale_enhanced_lanczos", false),
      flag("upscale_enhanced_denoise", false),
      flag("upscale_enhanced_deblock", false),
      flag("upscale_enhanced_deband", false),
      text("upscale_ai_engine", "RealESRGAN"),
      text("upscale_ai_scale", "2x"),
      text("upscale_ai_profile", "balanced (B)", {"fast (A)", "balanced (B)", "max quality (C)"}),
      // The drop-down starts on the engine's model name, which is not one of its labels.
      text("upscale_ai_model", "realesrgan-x4plus",
           {"RealESRGAN x4plus (4\xC3\x97)", "RealESRGAN x4plus Anime (4\xC3\x97)",
            "AnimeVideo v3 (2\xC3\x97)", "AnimeVideo v3 (3\xC3\x97)", "AnimeVideo v3 (4\xC3\x97)",
            "realesrgan-x4plus"}),
      // Queue
      integer("max_retries", 2, 0, 10),
      kept_in(SettingStorage::state_file, integer("concurrent_encodes", 1, 1, 8)),
      // A list filter left on "Failed" would hide most of the queue at the next start.
      kept_in(SettingStorage::session, text("queue_filter", "All", {"All", "Done", "Running",
                                                                   "Pending", "Failed",
                                                                   "Skipped"})),
  };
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
  value_ = std::move(converted);
  if (notifying_) {
    // Written while this setting's handlers run (by one of them, or further down a cascade they
    // started): stored at once, announced once they have all returned.
    written_while_notifying_ = true;
    return;
  }
  notifying_ = true;
  try {
    for (int round = 0; round < MAX_NOTIFY_ROUNDS; ++round) {
      written_while_notifying_ = false;
      const SettingValue announced = value_;
      const auto handlers = handlers_;  // handlers may subscribe or unsubscribe while running
      for (const auto& [token, handler] : handlers) handler(*this);
      // A value corrected inside a handler (a clamp, a pinned choice) is announced again, so a
      // bound control never shows a value the setting does not hold. Writing back the value just
      // announced is not a change and stays silent.
      if (!written_while_notifying_ || value_ == announced) break;
    }
  } catch (...) {
    notifying_ = false;
    throw;
  }
  notifying_ = false;
}

int Setting::subscribe(Handler handler) {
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
  std::optional<double> number;
  switch (def.kind) {
    case Kind::Text:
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
    if ((def.min && *number < *def.min) || (def.max && *number > *def.max)) {
      auto bound = [&](const std::optional<double>& b, const char* none) {
        if (!b) return std::string(none);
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
  setting->set(parsed);
  return std::nullopt;
}

}  // namespace trevana
