// When, where and with what a recording was made, as its container tells it, and how an output
// keeps it.
//
// Phones and cameras write this into the container's global metadata, which ffprobe reports as the
// format's tags:
//   - the moment of recording, in UTC: "creation_time";
//   - the same moment in the recording's own time zone: "com.apple.quicktime.creationdate";
//   - the place, as ISO 6709 text ("+48.8584+002.2945+035.000/"):
//     "com.apple.quicktime.location.ISO6709" (iPhones), "location" (Android, older cameras);
//   - the device: "com.apple.quicktime.make"/".model", "com.android.manufacturer"/".model", or
//     "make"/"model" (the QuickTime user data of cameras).
// Keys are compared without regard to case: Matroska files report their tags in capitals.
//
// Copying the global metadata ("-map_metadata 0") is not enough: the MP4 and MOV muxers drop keys
// outside their own small set unless "-movflags use_metadata_tags" writes them as QuickTime keys,
// and paths that do not read the source directly (the AI frames, the dynamic-HDR remux) carry
// nothing over. So every path writes the same entries explicitly:
//   - MP4/MOV (and their kin m4v, m4a, 3gp, 3g2): "creation_time" (the movie header's date), the
//     QuickTime keys for the local date, place, make and model, and the place once more as
//     "location" (which these muxers store as their own location item);
//   - Matroska and WebM: the same entries as tags (WebM has no date field for "creation_time");
//   - other containers: nothing beyond what "-map_metadata" keeps.
//
// Pure functions: safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/probe_record.h"

namespace trevana {

// The tags of a raw probe (its "format" object's "tags"); empty for anything else.
RecordingTags read_recording_tags(const nlohmann::ordered_json& raw_probe);

// Back from a quick record's "recording_tags"; empty when it has none.
RecordingTags recording_tags_of(const nlohmann::ordered_json& record);

// The metadata entries an output of that extension (any case) gets, in order: key and value.
using MetadataEntry = std::pair<std::string, std::string>;
std::vector<MetadataEntry> recording_tag_entries(const RecordingTags& tags,
                                                 std::string_view extension);

// The ffmpeg output options that write the entries: "-metadata key=value" each, and for MP4/MOV
// entries with QuickTime keys "-movflags +use_metadata_tags". In that mode every global key is
// written as a QuickTime key, so the file-type fields that "-map_metadata" copies from an MP4/MOV
// source ("major_brand", "minor_version", "compatible_brands") are cleared: readers would take them
// for the output's own.
std::vector<std::string> recording_tag_args(const RecordingTags& tags, std::string_view extension);

// What did not reach an output that should carry `entries`, read from its raw probe: a missing key
// (any case), or a "creation_time" that names another second. Texts such as "the recording date
// was not kept"; none when everything is there.
std::vector<std::string> recording_tag_problems(const std::vector<MetadataEntry>& entries,
                                                const nlohmann::ordered_json& output_probe);

// What an encode keeps, for the status line and the details report: "recording date 2021-07-04
// 15:30:00 UTC, local date 2021-07-04T17:30:00+0200, place +48.8584+002.2945+035.000/, device Apple
// iPhone 12"; only the parts the entries hold. Empty when there are none.
std::string recording_tags_summary(const std::vector<MetadataEntry>& entries);

// A UTC date in the form mkvpropedit takes ("2021-07-04T15:30:00Z"), from the recorded date's
// ISO 8601 form with or without fractions of a second; nothing for any other text.
std::optional<std::string> matroska_date_text(std::string_view recorded);

}  // namespace trevana
