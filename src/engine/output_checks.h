// The checks around an encode: the skip rules before it; after it, the duration check and the
// verification of the finished output.
//
// All only read; nothing reads a setting. validate_encoded_duration with a prober runs two ffprobe
// duration calls; check_finished_output runs one ffprobe inspection of the output and the decodes
// of the verification. Both may run on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/output_proof.h"
#include "engine/output_verification.h"
#include "policy/probe_record.h"

namespace trevana {

class ActivityLog;
class MediaProber;
struct EncodePlan;
struct EncodeResult;

// True when at least one skip switch is on and every condition of the switches that are on holds:
//   skip_if_hevc: the probe's codec is "hevc" or "h265";
//   skip_if_low_bitrate: the probe's total bitrate (bits/s) is above 0 and at most the rate plan's
//     threshold_kbps * 1000 (get_video_rate_plan for the probe, the target resolution and the
//     plan's encoder);
//   skip_if_same_resolution: the probe has a coded size and the target resolution is "Original" or
//     equals "{width}x{height}".
bool should_skip_encoding(const EncodePlan& plan, const ProbeRecord& probe_record,
                          std::string_view resolution);

// Duration of a file in seconds, or nothing (MediaProber::get_video_duration, or a stand-in).
using DurationReader = std::function<std::optional<double>(const std::filesystem::path&)>;

// The failure texts of the duration check.
inline constexpr std::string_view DURATION_UNVERIFIABLE =
    "Could not verify the completed output duration";
inline constexpr std::string_view DURATION_PLAN_INVALID = "The planned output duration is invalid";

// Checks that the output lasts as long as the plan called for: the source duration, or the trimmed
// range when the plan has clip_enabled and not audio_only (end - start, or source - start without
// an end). The tolerance is the larger of 10 s and 5% of the expected duration. Returns (true,
// nothing) when valid, else (false, the reason): an unreadable or zero duration, an expected
// duration of 0 or less, or "Output duration validation failed: expected about {expected}, got
// {actual}" with both written as remaining times ("MM:SS" / "H:MM:SS").
std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    const DurationReader& duration_of, const std::filesystem::path& source,
    const std::filesystem::path& output, const EncodePlan& plan);

// The same on durations already read.
std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    std::optional<double> source_duration, std::optional<double> output_duration,
    const EncodePlan& plan);

std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    const MediaProber& prober, const std::filesystem::path& source,
    const std::filesystem::path& output, const EncodePlan& plan);

// What the checks after a finished encode found.
struct FinishedOutputCheck {
  bool valid = false;                              // the duration check passed
  std::optional<std::string> rejection;            // its reason when it did not
  std::optional<OutputVerification> verification;  // made when the duration check passed
  nlohmann::ordered_json output_probe;  // the output's ffprobe inspection (empty when unreadable)
};

// The seconds an output should last: the source's duration, or the trimmed range when the plan has
// clip_enabled and not audio_only (end - start, or source - start without an end); nothing when
// that is not above 0 or the source's duration is unusable.
std::optional<double> planned_output_duration(std::optional<double> source_duration,
                                              const EncodePlan& plan);

// The checks after an encoded result, on one ffprobe inspection of the output: the duration check
// (the source's duration comes from the job's probe record, asked of ffprobe only when that has
// none), then, when it passed, the verification with `ffmpeg` against the job's expectation. The
// plan is the one the duration check reads (see validate_encoded_duration). The output's access
// and modification times are as they were before the checks read it (the job may have given it
// the source's).
FinishedOutputCheck check_finished_output(const MediaProber& prober,
                                          const std::filesystem::path& ffmpeg,
                                          const std::filesystem::path& source,
                                          const EncodeResult& result, const EncodePlan& plan);

// The proof that an output is whole (engine/output_proof.h), asked before a delete option acts, for
// an encoded result whose output passed `check`. The plan gives the trim, the planned duration and
// `verify_full_decode`. Runs two ffprobe passes over packets and, unless turned
// off, a full decode, which ends early when `cancelled` says so. Status lines:
//   "🔎 Proving the output of {file} whole before its source may go to the trash..."
//   "✅ Output of {file} proven whole: {facts}" / "⚠️ Output of {file} {proof text}"
OutputProof prove_finished_output(ActivityLog& logs, const MediaProber& prober,
                                  const std::filesystem::path& ffmpeg,
                                  const std::filesystem::path& source, const EncodeResult& result,
                                  const FinishedOutputCheck& check, const EncodePlan& plan,
                                  std::function<bool()> cancelled);

}  // namespace trevana
