// Output verification: whether a finished output really holds what its encode planned.
//
// The encode job states what the output must hold (OutputExpectation) from the decisions it made
// and the command it ran; after the duration check, the output is checked against it:
//   - every stream kind that was kept is present, with as many audio and subtitle tracks as the
//     command mapped;
//   - the video's bit depth is at least the planned one;
//   - the HDR kind is the planned one: HDR10 and HLG signalling (with the mastering display
//     metadata the source had), HDR10+ or Dolby Vision after their post-processing; an SDR source
//     stays SDR unless its expansion to HDR10 was asked;
//   - the first and the last two seconds decode without an error (one decode for outputs of at
//     most four seconds);
//   - the recording's dates, place and device that the encode wrote are there.
// Stream copies (audio-only plans) are held to what they copy: the source's own streams, depth and
// HDR kind.
//
// Verification only reports: it never fails an encode. Its result is "verified" or
// "not verified: {reason}", the reason naming every check that failed.
//
// Cost: the checks of streams, depth and HDR read the output's one full ffprobe inspection, which
// the caller has already made (and shares with the duration check and the history); the decode
// check runs ffmpeg at most twice, side by side, on two seconds of the output. Any thread (the
// decode of the last seconds runs on a thread of its own); nothing is shared.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/probe_record.h"

namespace trevana {

inline constexpr std::string_view VERIFIED_TEXT = "verified";
inline constexpr std::string_view NOT_VERIFIED_PREFIX = "not verified: ";

// How an encode hands the source's video frames on to the output, for the frame count that must
// prove an output whole (engine/output_proof.h).
enum class FrameTiming {
  Unplanned,  // cannot be foretold
  Copy,       // every packet copied
  Variable,   // each frame passed on (a forced rate drops the ones that collide)
  Constant,   // the time filled at one rate, frames repeated or dropped
};

// What a finished output must hold.
struct OutputExpectation {
  bool video = false;                  // a video stream was kept (encoded or copied)
  std::optional<int> audio_tracks;     // mapped audio tracks; nothing when it cannot be told
  std::optional<int> subtitle_tracks;  // mapped subtitle tracks; likewise
  int bit_depth = 8;                   // the least bit depth of the video
  std::string hdr_type = "sdr";        // planned kind, in the probe record's vocabulary
  bool mastering_display = false;      // static HDR mastering metadata must be present
  // The dynamic-HDR stage read the metadata back from the finished file with its own tool; it
  // stands for the Dolby Vision RPU that ffprobe may not report.
  bool dynamic_metadata_confirmed = false;
  // The recording's dates, place and device written into the output (engine/recording_tags.h).
  std::vector<std::pair<std::string, std::string>> recording_tags;
  FrameTiming frame_timing = FrameTiming::Unplanned;
  std::optional<double> forced_frame_rate;  // the rate the command forces ("-r")

  bool operator==(const OutputExpectation&) const = default;
};

// The streams an ffmpeg command (program first, output last) selects with its "-map" options,
// counted against the source's probe record for input 0. Other inputs count as one stream of the
// kind their file name suggests (a subtitle, an audio file, else pictures). "-vn", "-an" and "-sn"
// drop a kind. A count is nothing when a map uses a selector this does not follow (metadata,
// programs, filter outputs), and subtitles are nothing for a command without maps.
struct MappedStreams {
  bool video = false;
  std::optional<int> audio;
  std::optional<int> subtitles;
};
MappedStreams mapped_streams(const std::vector<std::string>& command,
                             const ProbeRecord& source_record);

// The decisions of an encode that shape its output.
struct PlannedOutput {
  const ProbeRecord* source_record = nullptr;  // probe record of the source
  MappedStreams streams;
  bool stream_copy = false;    // audio-only: every stream copied
  bool sdr_expansion = false;  // SDR to HDR10 applies to this source
  bool force_10bit = false;
  std::string hdr_mode;            // normalised, after the dynamic-HDR decision
  bool dynamic_output = false;     // the dynamic-HDR stage produces the output
  bool mastering_written = false;  // the command writes its own mastering metadata
  std::vector<std::pair<std::string, std::string>> recording_tags;  // the kept metadata entries
};
OutputExpectation expected_output(const PlannedOutput& planned);

struct OutputVerification {
  bool verified = false;
  std::vector<std::string> problems;  // the checks that failed, as short texts

  // "verified", or "not verified: " and the problems joined by "; ".
  std::string text() const;
};

// The checks of streams, depth and HDR on the output's raw ffprobe inspection (the document of
// MediaProber::ffprobe_full_info). Pure.
std::vector<std::string> stream_problems(const OutputExpectation& expected,
                                         const nlohmann::ordered_json& output_probe);

// Decodes the first and last two seconds (the whole output when it lasts at most four seconds, or
// when `duration` is unknown the first two and the last two anyway) with the given ffmpeg, the two
// side by side; the first error line of each failing decode, as problem texts (the first seconds'
// before the last seconds').
std::vector<std::string> decode_problems(const std::filesystem::path& ffmpeg,
                                         const std::filesystem::path& output,
                                         std::optional<double> duration);

// Both, in that order. The decode runs only when the probe shows a readable file.
OutputVerification verify_output(const OutputExpectation& expected,
                                 const nlohmann::ordered_json& output_probe,
                                 const std::filesystem::path& ffmpeg,
                                 const std::filesystem::path& output);

// The output duration the inspection reports (format duration in seconds), or nothing.
std::optional<double> probe_duration(const nlohmann::ordered_json& raw_probe);

}  // namespace trevana
