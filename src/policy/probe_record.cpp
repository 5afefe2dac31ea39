/*
 * Converts a probe record between JSON and its typed members. Reading goes through small helpers
 * that look up one key and turn an absent or unusable value into the member's unknown value, so a
 * partly filled record still gives a complete struct. Nested ffprobe data is moved out of the JSON
 * rather than copied, which is why the reading overload works on an object it may empty. Writing
 * assigns the keys one after another, and the recording tags have their own pair of functions for
 * the two directions.
 */
#include "policy/probe_record.h"

#include <cmath>
#include <limits>

#include "policy/geometry.h"
#include "policy/record_values.h"

namespace trevana {

using json = nlohmann::ordered_json;
namespace rv = record_values;

// Unknown texts are left out rather than written as "", so tags with no known member give an empty
// object. Reading that back gives the same tags, since an absent key and "" end up alike.
json recording_tags_record(const RecordingTags& tags) {
  json record = json::object();
  const auto put = [&record](const char* key, const std::string& value) {
    if (!value.empty()) record[key] = value;
  };
  put("recorded", tags.recorded);
  put("local_date", tags.local_date);
  put("place", tags.place);
  put("make", tags.make);
  put("model", tags.model);
  return record;
}

RecordingTags recording_tags_from(const json& kept) {
  RecordingTags tags;
  if (!kept.is_object()) return tags;
  const auto get = [&kept](const char* key) {
    // The copy into std::string has to happen within this expression, because the text being
    // trimmed is a temporary that ends with it.
    return std::string(rv::trim(rv::member_text(kept, key).value_or("")));
  };
  tags.recorded = get("recorded");
  tags.local_date = get("local_date");
  tags.place = get("place");
  tags.make = get("make");
  tags.model = get("model");
  return tags;
}

namespace {

// The member taken out of the record (null when absent); the record keeps a null in its place.
json take_at(json& record, std::string_view key) {
  // Moving from the value leaves null behind, so a key can be taken only once, and a plain read of
  // the same key has to come first.
  const auto it = record.find(key);
  return it == record.end() ? json() : std::move(*it);
}

std::string text_at(const json& record, std::string_view key) {
  return rv::member_text(record, key).value_or("");
}

long long whole_at(const json& record, std::string_view key) {
  return rv::saturating_truncate(rv::member_number(record, key).value_or(0.0));
}

double real_at(const json& record, std::string_view key) {
  // NaN compares unequal to itself, which would make a record differ from its own copy, and JSON
  // has no number for NaN or infinity.
  const double value = rv::member_number(record, key).value_or(0.0);
  return std::isfinite(value) ? value : 0.0;
}

int int_at(const json& record, std::string_view key) {
  // Clamped before the cast, so 3000000000 becomes 2147483647 instead of wrapping to a negative
  // number.
  const long long value = whole_at(record, key);
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

json take_list_at(json& record, std::string_view key) {
  json value = take_at(record, key);
  return value.is_array() ? std::move(value) : json::array();
}

}  // namespace

// The copy keeps the caller's record intact; being a temporary, it selects the overload below,
// which empties what it reads.
ProbeRecord ProbeRecord::from_json(const json& record) { return from_json(json(record)); }

ProbeRecord ProbeRecord::from_json(json&& r) {
  ProbeRecord p;
  // This also covers the {} that to_json writes for an unprobed record, so such a record stays
  // unprobed after a round trip.
  if (!r.is_object() || r.empty()) return p;
  p.probed = true;
  p.codec = text_at(r, "codec");
  p.width = rv::positive_int(r, "width");
  p.height = rv::positive_int(r, "height");
  p.rotation = parse_rotation_value(take_at(r, "rotation")).value_or(0);
  p.display_width = rv::positive_int(r, "display_width");
  p.display_height = rv::positive_int(r, "display_height");
  p.bitrate = whole_at(r, "bitrate");
  // A bitrate that is present but 0 falls through to bitrate_k as well. That one is in thousands:
  // 4500 gives 4500000.
  if (p.bitrate == 0) p.bitrate = whole_at(r, "bitrate_k") * 1000;
  p.video_bitrate = whole_at(r, "video_bitrate");
  p.format = text_at(r, "format");
  p.duration = real_at(r, "duration");
  p.audio_channels = int_at(r, "audio_channels");
  p.audio_channel_layout = text_at(r, "audio_channel_layout");
  p.audio_streams = take_list_at(r, "audio_streams");
  p.subtitle_streams = take_list_at(r, "subtitle_streams");
  p.has_chapters = rv::member_truth(r, "has_chapters").value_or(false);
  p.pix_fmt = text_at(r, "pix_fmt");
  p.bit_depth = rv::positive_int(r, "bit_depth");
  p.chroma = text_at(r, "chroma");
  p.hdr_type = text_at(r, "hdr_type");
  p.is_hdr = rv::member_truth(r, "is_hdr").value_or(false);
  p.color_primaries = text_at(r, "color_primaries");
  p.color_transfer = text_at(r, "color_transfer");
  p.color_space = text_at(r, "color_space");
  p.color_range = text_at(r, "color_range");
  p.field_order = text_at(r, "field_order");
  p.fps = real_at(r, "fps");
  p.has_mastering_display = rv::member_truth(r, "has_mastering_display").value_or(false);
  // These values stay JSON without any conversion, so a number, a text or the null of an absent
  // key reaches to_json unchanged.
  p.mastering_max_luminance = take_at(r, "mastering_max_luminance");
  p.mastering_min_luminance = take_at(r, "mastering_min_luminance");
  p.max_cll = take_at(r, "max_cll");
  p.max_fall = take_at(r, "max_fall");
  p.dolby_vision_profile = take_at(r, "dolby_vision_profile");
  p.dolby_vision_level = take_at(r, "dolby_vision_level");
  p.dolby_vision_compatibility_id = take_at(r, "dolby_vision_compatibility_id");
  p.side_data_list = take_list_at(r, "side_data_list");
  p.sample_aspect_ratio = text_at(r, "sample_aspect_ratio");
  p.recording_tags = recording_tags_from(take_at(r, "recording_tags"));
  return p;
}

json ProbeRecord::to_json() const {
  json r = json::object();
  if (!probed) return r;
  // An ordered_json object appends new keys at its end, so the order of these assignments is the
  // order of the output. A new member needs its line at the place its key has in
  // PROBE_RECORD_KEYS, and a matching read in from_json.
  r["codec"] = codec;
  r["width"] = width;
  r["height"] = height;
  r["rotation"] = rotation;
  r["display_width"] = display_width;
  r["display_height"] = display_height;
  r["bitrate"] = bitrate;
  r["video_bitrate"] = video_bitrate;
  r["format"] = format;
  r["duration"] = duration;
  r["audio_channels"] = audio_channels;
  r["audio_channel_layout"] = audio_channel_layout;
  r["audio_streams"] = audio_streams;
  r["subtitle_streams"] = subtitle_streams;
  r["has_chapters"] = has_chapters;
  r["pix_fmt"] = pix_fmt;
  r["bit_depth"] = bit_depth;
  r["chroma"] = chroma;
  r["hdr_type"] = hdr_type;
  r["is_hdr"] = is_hdr;
  r["color_primaries"] = color_primaries;
  r["color_transfer"] = color_transfer;
  r["color_space"] = color_space;
  r["color_range"] = color_range;
  r["field_order"] = field_order;
  r["fps"] = fps;
  r["has_mastering_display"] = has_mastering_display;
  r["mastering_max_luminance"] = mastering_max_luminance;
  r["mastering_min_luminance"] = mastering_min_luminance;
  r["max_cll"] = max_cll;
  r["max_fall"] = max_fall;
  r["dolby_vision_profile"] = dolby_vision_profile;
  r["dolby_vision_level"] = dolby_vision_level;
  r["dolby_vision_compatibility_id"] = dolby_vision_compatibility_id;
  r["side_data_list"] = side_data_list;
  r["sample_aspect_ratio"] = sample_aspect_ratio;
  r["recording_tags"] = recording_tags_record(recording_tags);
  return r;
}

}  // namespace trevana
