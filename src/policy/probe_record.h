// The probe record: what ffprobe said about one file, read once into typed members.
//
// The prober (engine/media_probe.h) builds it from ffprobe's document; the encode job, the planner,
// the command builders, the checks and the details report read its members. JSON is only its edge:
// `from_json` reads a stored or hand-made record tolerantly (the state file's quick record, tests,
// `trevana-cli probe`), `to_json` writes it back with the keys in PROBE_RECORD_KEYS order.
//
// What ffprobe describes in its own nested shapes stays in them: the audio and subtitle stream
// objects (the command builders map them by index and read their tags), the side-data list (the
// HDR parameters are written from its entries) and the side-data values of mastering display,
// content light and Dolby Vision, kept exactly as ffprobe printed them.
// Plain values: safe on any thread.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trevana {

// Keys of the probe record, in their order. The block from "pix_fmt" to "side_data_list" is the
// video classification (classify_video_stream) over the merged stream and first-second frame side
// data. "sample_aspect_ratio" is the video stream's as ffprobe writes it ("8:9"; "" when absent),
// "recording_tags" the dates, place and device of the container (engine/recording_tags.h).
// clang-format off
inline constexpr std::array<std::string_view, 37> PROBE_RECORD_KEYS = {
    "codec", "width", "height", "rotation", "display_width", "display_height", "bitrate",
    "video_bitrate", "format", "duration", "audio_channels", "audio_channel_layout",
    "audio_streams", "subtitle_streams", "has_chapters",
    "pix_fmt", "bit_depth", "chroma", "hdr_type", "is_hdr", "color_primaries", "color_transfer",
    "color_space", "color_range", "field_order", "fps", "has_mastering_display",
    "mastering_max_luminance", "mastering_min_luminance", "max_cll", "max_fall",
    "dolby_vision_profile", "dolby_vision_level", "dolby_vision_compatibility_id",
    "side_data_list", "sample_aspect_ratio", "recording_tags"};
// clang-format on

// The dates, place and device a recording carries in its container's tags.
struct RecordingTags {
  std::string recorded;    // UTC date of the recording ("2021-07-04T15:30:00.000000Z")
  std::string local_date;  // local date ("2021-07-04T17:30:00+0200")
  std::string place;       // ISO 6709
  std::string make;
  std::string model;

  bool empty() const {
    return recorded.empty() && local_date.empty() && place.empty() && make.empty() && model.empty();
  }
  bool operator==(const RecordingTags&) const = default;
};

// The form a record keeps them in (its "recording_tags"): an object with the members "recorded",
// "local_date", "place", "make" and "model" that are known, in that order.
nlohmann::ordered_json recording_tags_record(const RecordingTags& tags);
// Back from that object (trimmed texts); empty for anything else.
RecordingTags recording_tags_from(const nlohmann::ordered_json& kept);

struct ProbeRecord {
  // False for the record of a file ffprobe could not read (or did not answer for): every other
  // member then holds its "unknown" value below.
  bool probed = false;

  std::string codec;  // the video stream's codec name; "" unknown
  // Coded size and the size shown after the rotation; 0 unknown.
  int width = 0;
  int height = 0;
  int rotation = 0;  // degrees, 0, 90, 180 or 270
  int display_width = 0;
  int display_height = 0;
  long long bitrate = 0;        // bits per second of the whole file; 0 unknown
  long long video_bitrate = 0;  // bits per second of the video stream; 0 unknown
  std::string format;           // ffprobe's format name ("matroska,webm"); "Unknown" from ffprobe
  double duration = 0.0;        // seconds; 0 unknown
  int audio_channels = 0;       // of the first audio stream
  std::string audio_channel_layout;
  nlohmann::ordered_json audio_streams = nlohmann::ordered_json::array();     // ffprobe's objects
  nlohmann::ordered_json subtitle_streams = nlohmann::ordered_json::array();  // ffprobe's objects
  bool has_chapters = false;

  // The video classification (policy/stream_classification.h).
  std::string pix_fmt;
  int bit_depth = 0;
  std::string chroma;
  std::string hdr_type;
  bool is_hdr = false;
  std::string color_primaries;
  std::string color_transfer;
  std::string color_space;
  std::string color_range;
  std::string field_order;
  double fps = 0.0;  // 0 unknown
  bool has_mastering_display = false;
  // Side-data values exactly as ffprobe gave them; null without the side-data entry.
  nlohmann::ordered_json mastering_max_luminance;
  nlohmann::ordered_json mastering_min_luminance;
  nlohmann::ordered_json max_cll;
  nlohmann::ordered_json max_fall;
  nlohmann::ordered_json dolby_vision_profile;
  nlohmann::ordered_json dolby_vision_level;
  nlohmann::ordered_json dolby_vision_compatibility_id;
  nlohmann::ordered_json side_data_list = nlohmann::ordered_json::array();  // ffprobe's entries

  std::string sample_aspect_ratio;  // "8:9" as ffprobe writes it; "" unknown
  RecordingTags recording_tags;

  // The shown size: display_width x display_height, each side falling back to the coded one.
  int shown_width() const { return display_width > 0 ? display_width : width; }
  int shown_height() const { return display_height > 0 ? display_height : height; }

  // Reads a record of the keys above; never throws. A value of the wrong kind reads as unknown,
  // numbers may be numeric texts, truths may be "yes"/"on"/1 (policy/record_values.h), sizes and
  // bit depths that are not positive read as 0, a rotation is normalised to [0, 360). A quick
  // record reads as well: its "bitrate_k" stands for a missing "bitrate". Anything but a non-empty
  // object gives the record of an unreadable file.
  static ProbeRecord from_json(const nlohmann::ordered_json& record);
  // The same, taking ffprobe's nested data over from `record` instead of copying it.
  static ProbeRecord from_json(nlohmann::ordered_json&& record);
  // The record's JSON, every key of PROBE_RECORD_KEYS in order; {} when not probed.
  nlohmann::ordered_json to_json() const;

  bool operator==(const ProbeRecord&) const = default;
};

}  // namespace trevana
