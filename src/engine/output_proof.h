// Proof that a finished output is whole, asked before a delete option moves its source to the
// trash (engine/source_cleanup.h). The duration check and the verification mark an item done;
// they allow an output a few percent short and decode only its ends. Before the source goes, the
// output must prove more:
//   - its video frames, counted from its packets (nothing is decoded), match the planned count
//     within one frame per minute of video (at least one frame);
//   - it lasts the planned duration (the source's, or the trimmed range) within one second;
//   - unless the plan's `verify_full_decode` is off, all of it decodes without an error.
//
// The planned frame count comes from the source's own video packets (their times) and the way the
// encode hands frames on, which the job states in the output's expectation (FrameTiming):
//   - Copy: every packet is copied, so the output has as many as the source;
//   - Variable: ffmpeg passes each source frame inside the trimmed range on; with a forced frame
//     rate it drops those that would fall on a slot of that rate already taken;
//   - Constant (MP4 and MOV): ffmpeg fills the time from the range's start to its last frame at one
//     rate (the forced one, or the one the output declares), repeating or dropping frames;
//   - Unplanned: the count cannot be foretold (an AI or dynamic-HDR encode at a forced rate): the
//     output is not proven and its source stays.
// A trimmed range starts at the trim start (seconds from the source's start) and lasts, for the
// video, the trimmed length from its first frame in the range, as ffmpeg's input trimming does.
//
// Cost: two ffprobe passes over packets (source and output, no decoding) and, unless turned off,
// one ffmpeg decode of the whole output with as many threads as the machine has. Any thread; a
// long decode polls `cancelled` and ends when it says so.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output_verification.h"

namespace trevana {

inline constexpr std::string_view PROVEN_TEXT = "proven";
inline constexpr std::string_view NOT_PROVEN_PREFIX = "not proven: ";

// The video packets of a file's first video stream (cover pictures do not count).
struct VideoPackets {
  std::vector<double> times;  // presentation times in seconds from the file's start, sorted
  long long untimed = 0;      // packets without a time
  long long count() const { return static_cast<long long>(times.size()) + untimed; }
};

// Reads them with ffprobe (packets only, nothing decoded); nothing, with `error` set, when ffprobe
// cannot run or fails.
std::optional<VideoPackets> read_video_packets(const std::filesystem::path& ffprobe,
                                               const std::filesystem::path& file,
                                               std::chrono::milliseconds timeout,
                                               std::string& error);

// The number of packets of the file's first video stream, cover pictures aside (ffprobe
// -count_packets); 0 when it has no video; nothing, with `error` set, when ffprobe cannot run or
// fails.
std::optional<long long> count_video_packets(const std::filesystem::path& ffprobe,
                                             const std::filesystem::path& file,
                                             std::chrono::milliseconds timeout, std::string& error);

// What shapes the planned frame count besides the source.
struct FramePlan {
  FrameTiming timing = FrameTiming::Unplanned;
  std::optional<double> forced_rate;  // frames per second the command forces
  std::optional<double>
      output_rate;          // the rate the output declares (Constant without a forced one)
  double trim_start = 0.0;  // seconds from the source's start
  std::optional<double> trim_length;  // seconds, when the range has an end
};

struct PlannedFrames {
  std::optional<long long> frames;
  std::string unknown_because;  // when there are none
};

// The number of video frames the output should have. Pure.
PlannedFrames planned_frame_count(const VideoPackets& source, const FramePlan& plan);

// The allowed difference of frame counts for an output of `seconds`: one frame per minute, at
// least one.
long long frame_tolerance(double seconds);

struct OutputProof {
  bool proven = false;
  std::vector<std::string> problems;  // why not, as short texts
  std::vector<std::string> facts;     // what was measured: "250 of 250 frames", ...

  // "proven", or "not proven: " and the problems joined by "; ".
  std::string text() const;
};

struct ProofInputs {
  std::filesystem::path ffmpeg;
  std::filesystem::path ffprobe;
  std::filesystem::path source;
  std::filesystem::path output;
  OutputExpectation expectation;
  const nlohmann::ordered_json* output_probe = nullptr;  // the output's raw ffprobe inspection
  std::optional<double> planned_duration;  // seconds the output should last (after trim)
  double trim_start = 0.0;
  std::optional<double> trim_length;
  bool full_decode = true;
  std::function<bool()> cancelled;  // a force stop: the decode ends, unproven
};

// Every check, in the order above. Never throws.
OutputProof prove_output(const ProofInputs& inputs);

// The frame rate a command's "-r" or an output's stream declares ("30000/1001", "25", "29.97");
// nothing when it is not a positive rate.
std::optional<double> frame_rate_value(std::string_view text);

}  // namespace trevana
