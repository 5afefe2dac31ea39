/*
 * Runs ffprobe as a child process and turns its JSON into two kinds of record. A raw document goes
 * through build_probe_record, which range-checks numbers, classifies the video stream and adds
 * recording tags; build_quick_record then flattens that record into a fixed set of keys with
 * defaults. The helpers treat missing JSON members as null, so incomplete documents pass through,
 * while a numeric field holding unreadable text throws and voids the whole record. MediaProber's
 * calls share no changing state, and they catch that exception themselves. Duration reading takes
 * a separate path that parses plain text instead of JSON.
 */
#include "engine/media_probe.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "app/activity_log.h"
#include "app/json_parse.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/recording_tags.h"
#include "policy/geometry.h"
#include "policy/record_values.h"
#include "policy/stream_classification.h"

namespace trevana {

namespace {

using nlohmann::ordered_json;

// The inspection of the full probe. "-read_intervals %+1" limits frame output to the first second,
// which is where per-frame HDR10+ and Dolby Vision metadata is looked for. ffprobe prints chapters
// only when asked, so the listing is requested in the same run (a second ffprobe run would cost as
// much as the inspection itself).
constexpr std::array<const char*, 9> FULL_PROBE_ARGS = {
    "-v",           "quiet",           "-print_format",
    "json",         "-show_format",    "-show_streams",
    "-show_frames", "-read_intervals", "%+1"};
constexpr const char* CHAPTER_LISTING_ARG = "-show_chapters";

// The output options leave just the bare number, with no section wrapper or key name, so
// get_video_duration can parse the text directly. The "error" level, unlike "quiet" in the full
// probe, keeps messages on stderr for the failure line in the log.
constexpr std::array<const char*, 6> DURATION_ARGS = {
    "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1"};

// Returns a reference, so lookups copy nothing and can be chained: a missing key, or a parent that
// is not an object, gives the shared static null, on which a further lookup again gives null. A
// found member lives inside the object passed in, so that object must outlive the result.
const ordered_json& member(const ordered_json& object, const char* key) {
  static const ordered_json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// An empty string counts as absent, like null. The numeric readers below therefore return 0 for it
// instead of throwing.
bool present(const ordered_json& value) {
  return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

std::string quoted(const ordered_json& value) {
  return "'" + (value.is_string() ? value.get<std::string>() : value.dump()) + "'";
}

// A whole number as ffprobe writes it (integer text or JSON number); absent counts 0. Anything else
// is an error that voids the record.
long long to_integer(const ordered_json& value, const char* what) {
  if (!present(value)) return 0;
  // A boolean is kept away from integer_of, so true or false ends in the error below and is never
  // read as 1 or 0.
  if (!value.is_boolean()) {
    if (const auto n = record_values::integer_of(value)) return *n;
  }
  throw std::runtime_error(std::string("invalid ") + what + " value: " + quoted(value));
}

// Sane ranges of probe values. A value outside its range (a width of 1e18, or 4294967360, which an
// int would wrap to 64) is one no real file has, so it counts as unknown, as an absent one does.
constexpr long long MAX_VIDEO_SIDE = 65535;
constexpr long long MAX_BITRATE = 1'000'000'000'000;  // bits per second
constexpr double MAX_DURATION = 1e9;                  // seconds (about 31 years)
constexpr long long MAX_AUDIO_CHANNELS = 255;
constexpr double MAX_FPS = 1000.0;
constexpr double UNKNOWN_FPS = 30.0;  // what an unreadable frame rate reads as

// Both ends are inclusive. With a limit of 65535, a width of 65535 is kept, while 65536 and -1
// become 0. Callers narrow to int only after this check, so the cast cannot wrap.
long long in_range_or_zero(long long value, long long high) {
  return value >= 0 && value <= high ? value : 0;
}

// The counterpart of to_integer for fractions: absent gives 0.0, a JSON number is taken as it is,
// text must parse. A boolean is neither number nor string and so reaches the throw.
double to_real(const ordered_json& value, const char* what) {
  if (!present(value)) return 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    if (auto d = record_values::parse_real(value.get_ref<const std::string&>())) return *d;
  }
  throw std::runtime_error(std::string("invalid ") + what + " value: " + quoted(value));
}

// The fallback replaces missing or non-text values; an empty string is text and is returned
// unchanged.
std::string text_or(const ordered_json& value, std::string fallback) {
  return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

// The first stream object of the type, or an empty object.
const ordered_json& first_stream(const ordered_json& streams, std::string_view type) {
  // Static because a reference to it is returned. Being an empty object, it lets later member
  // lookups on a missing stream give null, and so zero or default values.
  static const ordered_json empty = ordered_json::object();
  if (!streams.is_array()) return empty;
  for (const ordered_json& s : streams) {
    const ordered_json& t = member(s, "codec_type");
    if (t.is_string() && t.get_ref<const std::string&>() == type) return s;
  }
  return empty;
}

// Collects copies in stream order, so the list can be stored in a record that outlives the raw
// document. No match gives an empty array, not null.
ordered_json streams_of_type(const ordered_json& streams, std::string_view type) {
  ordered_json list = ordered_json::array();
  if (!streams.is_array()) return list;
  for (const ordered_json& s : streams) {
    const ordered_json& t = member(s, "codec_type");
    if (t.is_string() && t.get_ref<const std::string&>() == type) list.push_back(s);
  }
  return list;
}

// The video stream's side data followed by that of every video frame of the first second, in frame
// order: ffprobe reports HDR10+ and Dolby Vision metadata on frames only.
ordered_json merged_side_data(const ordered_json& video, const ordered_json& frames) {
  const ordered_json& own = member(video, "side_data_list");
  // A copy, since the raw document is const and the frame entries are appended to it. Stream
  // entries stay first, and duplicates across frames are kept.
  ordered_json merged = own.is_array() ? own : ordered_json::array();
  if (!frames.is_array()) return merged;
  for (const ordered_json& frame : frames) {
    const ordered_json& type = member(frame, "media_type");
    if (!type.is_string() || type.get_ref<const std::string&>() != "video") continue;
    const ordered_json& list = member(frame, "side_data_list");
    if (!list.is_array()) continue;
    for (const ordered_json& entry : list) merged.push_back(entry);
  }
  return merged;
}

std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // Whole seconds are written as seconds: 60000 ms gives "60 seconds", while 1500 ms stays "1500
  // milliseconds".
  if (ms % 1000 == 0) return "timed out after " + std::to_string(ms / 1000) + " seconds";
  return "timed out after " + std::to_string(ms) + " milliseconds";
}

}  // namespace

// The references taken below point into the raw document or to the static fallbacks, so nothing
// here may modify or move the document while the record is being built.
ProbeRecord build_probe_record(const ordered_json& raw) {
  if (!raw.is_object() || raw.empty()) return ProbeRecord{};
  const ordered_json& streams = member(raw, "streams");
  const ordered_json& video = first_stream(streams, "video");
  const ordered_json& audio = first_stream(streams, "audio");
  const ordered_json& format = member(raw, "format");

  const int width = static_cast<int>(
      in_range_or_zero(to_integer(member(video, "width"), "width"), MAX_VIDEO_SIDE));
  const int height = static_cast<int>(
      in_range_or_zero(to_integer(member(video, "height"), "height"), MAX_VIDEO_SIDE));
  const int rotation = read_rotation_from_video_stream(video);
  const FrameSize display = compute_display_dimensions(width, height, rotation);

  const ordered_json& format_bit_rate = member(format, "bit_rate");
  const ordered_json& video_bit_rate = member(video, "bit_rate");
  const long long video_bitrate =
      in_range_or_zero(to_integer(video_bit_rate, "bit_rate"), MAX_BITRATE);
  // The video stream's rate stands in only when the container gives none. A container rate that is
  // present but out of range, such as 2000000000000, becomes 0 and does not fall back.
  const long long bitrate =
      present(format_bit_rate)
          ? in_range_or_zero(to_integer(format_bit_rate, "bit_rate"), MAX_BITRATE)
          : video_bitrate;

  // The classifier receives a copy of the stream whose side data also includes the frame entries,
  // so HDR metadata found on frames can count towards the result.
  ordered_json stream_for_classification = video;
  stream_for_classification["side_data_list"] = merged_side_data(video, member(raw, "frames"));
  ordered_json classification = classify_video_stream(stream_for_classification);

  const ordered_json& chapters = member(raw, "chapters");

  ordered_json r = ordered_json::object();
  r["codec"] = text_or(member(video, "codec_name"), "");
  r["width"] = width;
  r["height"] = height;
  r["rotation"] = rotation;
  r["display_width"] = display.width;
  r["display_height"] = display.height;
  r["bitrate"] = bitrate;
  r["video_bitrate"] = video_bitrate;
  r["format"] = text_or(member(format, "format_name"), "Unknown");
  const double duration = to_real(member(format, "duration"), "duration");
  // Written as a test for the valid range so that NaN, which fails both comparisons, also becomes
  // 0.
  r["duration"] = duration >= 0.0 && duration <= MAX_DURATION ? duration : 0.0;
  r["audio_channels"] =
      in_range_or_zero(to_integer(member(audio, "channels"), "channels"), MAX_AUDIO_CHANNELS);
  r["audio_channel_layout"] = text_or(member(audio, "channel_layout"), "");
  r["audio_streams"] = streams_of_type(streams, "audio");
  r["subtitle_streams"] = streams_of_type(streams, "subtitle");
  r["has_chapters"] = chapters.is_array() && !chapters.empty();
  // Classification values replace keys of the same name set above. The sample aspect ratio is
  // assigned after this loop, so the stream's own text wins for that key.
  for (auto& [key, value] : classification.items()) r[key] = std::move(value);
  const double fps = record_values::number_of(r["fps"]).value_or(UNKNOWN_FPS);
  // The negated range test also catches NaN. A rate of 0 or 1200 is replaced by 30, while 1000 is
  // still accepted.
  if (!(fps > 0.0 && fps <= MAX_FPS)) r["fps"] = UNKNOWN_FPS;
  r["sample_aspect_ratio"] = text_or(member(video, "sample_aspect_ratio"), "");
  ProbeRecord record = ProbeRecord::from_json(std::move(r));
  record.recording_tags = read_recording_tags(raw);
  return record;
}

ordered_json build_quick_record(const ProbeRecord& record) {
  const ordered_json p = record.to_json();
  // The fallback applies only when the key is missing. A stored null is passed on as null, so
  // fields that cannot accept null need their own check, as the bit depth has below.
  const auto get = [&](const char* key, ordered_json fallback) -> ordered_json {
    if (!p.is_object()) return fallback;
    const auto it = p.find(key);
    return it == p.end() ? std::move(fallback) : *it;
  };
  // Text is returned without JSON quotes and numbers are printed, so sizes of 1920 and 1080 give
  // "1920x1080" and missing ones give "?x?".
  const auto side_text = [](const ordered_json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
  };

  ordered_json q = ordered_json::object();
  q["codec"] = get("codec", "?");
  q["res"] = side_text(get("width", "?")) + "x" + side_text(get("height", "?"));
  q["width"] = get("width", 0);
  q["height"] = get("height", 0);
  const ordered_json bitrate = get("bitrate", 0);
  q["bitrate"] = bitrate;
  const double bits = bitrate.is_number() ? bitrate.get<double>() : 0.0;
  // Zero stands for an unknown rate and shows as "?". The finite test must come before the cast,
  // because converting infinity or NaN to an integer is undefined. A rate of 5999999 rounds down
  // to 5999.
  if (bits != 0.0 && std::isfinite(bits)) {
    q["bitrate_k"] = static_cast<long long>(std::floor(bits / 1000.0));
  } else {
    q["bitrate_k"] = "?";
  }
  const ordered_json format = get("format", nullptr);
  if (format.is_string()) {
    const std::string& text = format.get_ref<const std::string&>();
    // Keeps the first of ffprobe's comma-separated names: "matroska,webm" becomes "matroska".
    // Without a comma, find returns npos and substr keeps the whole text.
    q["format"] = text.substr(0, text.find(','));
  } else {
    q["format"] = "?";
  }
  q["duration"] = get("duration", 0);
  q["display_width"] = get("display_width", 0);
  q["display_height"] = get("display_height", 0);
  q["video_bitrate"] = get("video_bitrate", 0);
  q["pix_fmt"] = get("pix_fmt", "");
  const ordered_json depth = get("bit_depth", 8);
  q["bit_depth"] = (depth.is_null() || depth == 0) ? ordered_json(8) : depth;
  q["chroma"] = get("chroma", "unknown");
  q["hdr_type"] = get("hdr_type", "sdr");
  q["is_hdr"] = get("is_hdr", false);
  for (const char* key :
       {"color_primaries", "color_transfer", "color_space", "color_range", "field_order"})
    q[key] = get(key, "");
  q["fps"] = get("fps", 0);
  q["rotation"] = get("rotation", 0);
  q["audio_streams"] = get("audio_streams", ordered_json::array());
  q["subtitle_streams"] = get("subtitle_streams", ordered_json::array());
  q["has_chapters"] = get("has_chapters", false);
  q["has_mastering_display"] = get("has_mastering_display", false);
  // These default to null, so a reader can tell an unknown value from a real 0 and still find the
  // key.
  for (const char* key :
       {"mastering_max_luminance", "mastering_min_luminance", "max_cll", "max_fall",
        "dolby_vision_profile", "dolby_vision_level", "dolby_vision_compatibility_id"})
    q[key] = get(key, nullptr);
  q["recording_tags"] = get("recording_tags", ordered_json::object());
  return q;
}

MediaProber::MediaProber(ActivityLog& log, std::filesystem::path ffprobe_path,
                         ProbeTimeouts timeouts)
    : log_(log), ffprobe_path_(std::move(ffprobe_path)), timeouts_(timeouts) {}

std::vector<std::string> MediaProber::full_probe_command(
    const std::filesystem::path& filepath) const {
  std::vector<std::string> argv = {path_to_utf8(ffprobe_path_)};
  argv.insert(argv.end(), FULL_PROBE_ARGS.begin(), FULL_PROBE_ARGS.end());
  argv.emplace_back(CHAPTER_LISTING_ARG);
  argv.push_back(tool_input_path(filepath));
  return argv;
}

std::vector<std::string> MediaProber::duration_command(
    const std::filesystem::path& filepath) const {
  std::vector<std::string> argv = {path_to_utf8(ffprobe_path_)};
  argv.insert(argv.end(), DURATION_ARGS.begin(), DURATION_ARGS.end());
  argv.push_back(tool_input_path(filepath));
  return argv;
}

ordered_json MediaProber::ffprobe_full_info(const std::filesystem::path& filepath) const {
  RunOptions options;
  options.process.stderr_mode = StderrMode::Discard;
  options.timeout = timeouts_.full_probe;
  const ProcessResult result = run_process(full_probe_command(filepath), options);
  // Output collected before a time-out is dropped, since the document may have been cut off.
  if (!result.started || result.timed_out) return ordered_json::object();
  auto doc = try_parse_json_bounded(result.output, TOOL_JSON_MAX_DEPTH);
  if (!doc || !doc->is_object()) return ordered_json::object();  // invalid, too deep, or no object
  return std::move(*doc);
}

ProbeRecord MediaProber::ffprobe_info(const std::filesystem::path& filepath) const {
  const ordered_json raw = ffprobe_full_info(filepath);
  try {
    // A failed probe arrives here as an empty object and gives an unprobed record without an
    // exception. The debug line therefore marks documents that were read but held bad values.
    return build_probe_record(raw);
  } catch (const std::exception& e) {
    log_.debug(std::string("ffprobe_info error: ") + e.what());
    return ProbeRecord{};
  }
}

ordered_json MediaProber::quick_probe(const std::filesystem::path& filepath) const {
  return build_quick_record(ffprobe_info(filepath));
}

std::optional<ProbeRecord> MediaProber::confirm_probe_record(
    const std::filesystem::path& filepath) const {
  RunOptions options;
  options.process.stderr_mode = StderrMode::Discard;
  options.timeout = timeouts_.duration_retry;
  // Neither frames nor chapters are requested, so the resulting record has has_chapters false and
  // lacks HDR metadata that ffprobe reports on frames only. It should not be taken as equal to one
  // from ffprobe_info.
  const ProcessResult result = run_process({path_to_utf8(ffprobe_path_), "-v", "quiet",
                                            "-print_format", "json", "-show_format",
                                            "-show_streams", tool_input_path(filepath)},
                                           options);
  if (!result.started || result.timed_out) return std::nullopt;
  auto doc = try_parse_json_bounded(result.output, TOOL_JSON_MAX_DEPTH);
  // An answer without a usable object is still an answer: the caller gets an unprobed record,
  // whereas nullopt above means that ffprobe gave no verdict.
  if (!doc || !doc->is_object()) return ProbeRecord{};
  try {
    return build_probe_record(*doc);
  } catch (const std::exception&) {
    return ProbeRecord{};  // answered, with values that do not read as a video's
  }
}

std::optional<double> MediaProber::get_video_duration(const std::filesystem::path& filepath) const {
  const std::string shown = path_to_utf8(filepath);
  const std::vector<std::string> argv = duration_command(filepath);
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  options.timeout = timeouts_.duration;
  ProcessResult result = run_process(argv, options);

  // Only a time-out earns a second run. A program that could not start is reported at once in the
  // branch below, and a successful retry continues to the same exit code and parsing checks as a
  // first run.
  if (result.started && result.timed_out) {
    log_.debug("ffprobe duration timed out for " + shown + ", retrying with longer timeout...");
    options.timeout = timeouts_.duration_retry;
    result = run_process(argv, options);
    if (!result.started || result.timed_out) {
      const std::string error =
          result.started ? timeout_text(timeouts_.duration_retry) : result.start_error;
      log_.debug("ffprobe still failed on retry for " + shown + ": " + error);
      return std::nullopt;
    }
  } else if (!result.started) {
    log_.debug("Error running ffprobe for duration on " + shown + ": " + result.start_error);
    return std::nullopt;
  }

  // Unlike the JSON probes, this call rejects a non-zero exit status, and does so before looking
  // at the output.
  if (result.exit_code != 0) {
    log_.debug("ffprobe failed with code " + std::to_string(result.exit_code) + ": " +
               trim_end(result.error_output));
    return std::nullopt;
  }
  const std::string_view output = trim(result.output);
  if (output.empty()) return std::nullopt;
  if (const auto seconds = record_values::parse_real(output)) return *seconds;
  log_.debug("ffprobe returned non-numeric duration for " + shown + ": '" + std::string(output) +
             "'");
  return std::nullopt;
}

namespace {

// A format name of ffprobe ("image2", "matroska,webm") that names a container of moving pictures.
bool moving_picture_format(const std::string& format) {
  // Only the first listed name is judged, in lower case: "matroska,webm" is tested as "matroska"
  // and passes, while "png_pipe" fails on its suffix.
  const std::string container = to_lower_ascii(split(format, ',').front());
  return container != "image2" && container != "tty" && !ends_with(container, "_pipe");
}

}  // namespace

bool record_shows_video(const ProbeRecord& record) {
  // Sizes outside the accepted range were already stored as 0 by build_probe_record, so such a
  // stream does not count as video here.
  return record.width > 0 && record.height > 0 && moving_picture_format(record.format);
}

}  // namespace trevana
