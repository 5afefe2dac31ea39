/*
 * Decides whether a source needs encoding and whether a finished output can stand in for it.
 * should_skip_encoding works from the source's record and the plan alone. After an encode,
 * check_finished_output compares durations and then verifies the output against what the job
 * stated, and prove_finished_output takes that check's result into a deeper, logged proof. Both
 * get the expected length from planned_output_duration, so they judge the output by the same
 * figure.
 */
#include "engine/output_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_job.h"
#include "engine/encode_plan.h"
#include "engine/media_probe.h"
#include "engine/settings.h"
#include "engine/trim.h"
#include "policy/formatting.h"

namespace trevana {

bool should_skip_encoding(const EncodePlan& plan, const ProbeRecord& probe_record,
                          std::string_view resolution) {
  // Each skip option that is on adds one result, and all of them must hold. With the HEVC and
  // low-bitrate options both on, an HEVC source above the bitrate threshold is still encoded.
  std::vector<bool> conditions;
  if (plan.skip_if_hevc) {
    conditions.push_back(probe_record.codec == "hevc" || probe_record.codec == "h265");
  }
  if (plan.skip_if_low_bitrate) {
    const RatePlan rates = get_video_rate_plan(plan, probe_record, resolution, plan.encoder);
    const long long bitrate = probe_record.bitrate;
    // The threshold is in kilobits and the record in bits per second: 4000 allows up to 4000000.
    // An unknown bitrate of 0 fails the test, so the file is encoded.
    conditions.push_back(bitrate > 0 && bitrate <= rates.threshold_kbps * 1000);
  }
  if (plan.skip_if_same_resolution) {
    const int width = probe_record.width;
    const int height = probe_record.height;
    // An unknown size does not count as the same resolution, not even under "Original".
    conditions.push_back(width > 0 && height > 0 &&
                         (resolution == "Original" ||
                          resolution == std::to_string(width) + "x" + std::to_string(height)));
  }
  // The empty test is needed because all_of is true for an empty range; without it, a plan with no
  // skip option on would skip every source.
  return !conditions.empty() &&
         std::all_of(conditions.begin(), conditions.end(), [](bool holds) { return holds; });
}

namespace {

// The source's duration as the job probed it, else from a duration probe.
std::optional<double> source_duration_of(const MediaProber& prober,
                                         const std::filesystem::path& source,
                                         const EncodeResult& result) {
  // Uses the job's figure to save an ffprobe run; 0 in the record means unknown.
  if (result.source_record.duration > 0) return result.source_record.duration;
  return prober.get_video_duration(source);
}

}  // namespace

std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    const DurationReader& duration_of, const std::filesystem::path& source,
    const std::filesystem::path& output, const EncodePlan& plan) {
  const std::optional<double> source_duration = duration_of(source);
  return validate_encoded_duration(source_duration, duration_of(output), plan);
}

std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    std::optional<double> source_duration, std::optional<double> output_duration,
    const EncodePlan& plan) {
  // A duration of 0 counts as unknown, like a missing or non-finite one.
  const auto usable = [](const std::optional<double>& d) {
    return d && std::isfinite(*d) && *d != 0.0;
  };
  if (!usable(source_duration) || !usable(output_duration))
    return {false, std::string(DURATION_UNVERIFIABLE)};

  const std::optional<double> planned = planned_output_duration(source_duration, plan);
  if (!planned) return {false, std::string(DURATION_PLAN_INVALID)};
  const double expected = *planned;

  // The larger of 10 seconds and 5 percent applies, with the change at 200 seconds: an expected 60
  // allows 10 seconds either way, an expected 7200 allows 360.
  const double tolerance = std::max(10.0, expected * 0.05);
  if (std::abs(*output_duration - expected) > tolerance) {
    return {false, "Output duration validation failed: expected about " + format_eta(expected) +
                       ", got " + format_eta(*output_duration)};
  }
  return {true, std::nullopt};
}

std::optional<double> planned_output_duration(std::optional<double> source_duration,
                                              const EncodePlan& plan) {
  if (!source_duration || !std::isfinite(*source_duration) || *source_duration == 0.0)
    return std::nullopt;
  double expected = *source_duration;
  // The clip range is ignored for audio-only encodes, which are measured against the full source.
  if (plan.clip_enabled && !plan.audio_only) {
    const double start = std::max(0.0, plan.clip_start);
    const double end = std::max(0.0, plan.clip_end);
    // An end at or before the start means up to the end of the source. For a 600-second source, 30
    // to 90 gives 60 and 30 to 0 gives 570.
    const double effective_end = end > start ? end : *source_duration;
    expected = std::max(0.0, effective_end - start);
  }
  // A clip that starts at or after the source's end leaves nothing, which
  // validate_encoded_duration reports as an invalid plan.
  if (expected <= 0) return std::nullopt;
  return expected;
}

std::pair<bool, std::optional<std::string>> validate_encoded_duration(
    const MediaProber& prober, const std::filesystem::path& source,
    const std::filesystem::path& output, const EncodePlan& plan) {
  return validate_encoded_duration(
      [&prober](const std::filesystem::path& path) { return prober.get_video_duration(path); },
      source, output, plan);
}

// Goes from cheap to thorough and stops at the first failure. A rejected duration returns before
// verification, so check.verification then holds only its default.
FinishedOutputCheck check_finished_output(const MediaProber& prober,
                                          const std::filesystem::path& ffmpeg,
                                          const std::filesystem::path& source,
                                          const EncodeResult& result, const EncodePlan& plan) {
  FinishedOutputCheck check;
  if (!result.output_path) {
    check.rejection = std::string(DURATION_UNVERIFIABLE);
    return check;
  }
  const std::filesystem::path output = path_from_utf8(*result.output_path);
  // Reading the output for the checks moves its access time on most file systems; the dates the
  // job gave it are put back once the checks are done.
  struct KeptTimes {
    std::filesystem::path file;
    std::optional<FileTimes> times;
    // As a destructor, this runs on each return below, the early one included. The times are read
    // when kept is built, so that must stay ahead of the first ffprobe call on the output.
    ~KeptTimes() {
      if (times) set_file_times(file, *times);
    }
  } kept{output, file_times(output)};
  // The document is stored in the check so that the duration, the verification and the later proof
  // can share one probe.
  check.output_probe = prober.ffprobe_full_info(output);

  const std::optional<double> source_duration = source_duration_of(prober, source, result);
  const std::optional<double> output_duration = probe_duration(check.output_probe);
  auto [valid, reason] = validate_encoded_duration(source_duration, output_duration, plan);
  check.valid = valid;
  check.rejection = reason;
  if (!valid) return check;

  if (result.expectation) {
    check.verification = verify_output(*result.expectation, check.output_probe, ffmpeg, output);
  } else {
    check.verification = OutputVerification{false, {"the encode stated nothing to check against"}};
  }
  return check;
}

namespace {

OutputProof prove_whole(const MediaProber& prober, const std::filesystem::path& ffmpeg,
                        const std::filesystem::path& source, const EncodeResult& result,
                        const FinishedOutputCheck& check, const EncodePlan& plan,
                        std::function<bool()> cancelled) {
  if (!result.output_path || !result.expectation)
    return OutputProof{false, {"the encode stated nothing to check against"}, {}};
  ProofInputs in;
  in.ffmpeg = ffmpeg;
  in.ffprobe = prober.ffprobe_path();
  in.source = source;
  in.output = path_from_utf8(*result.output_path);
  in.expectation = *result.expectation;
  // Points into the caller's check instead of copying the document, so the check must stay alive
  // until prove_output returns.
  in.output_probe = &check.output_probe;
  const std::optional<double> source_duration = source_duration_of(prober, source, result);
  in.planned_duration = planned_output_duration(source_duration, plan);
  if (plan.clip_enabled && !plan.audio_only) {
    const ClipRange range = corrected_clip_range(plan.clip_start, plan.clip_end);
    in.trim_start = range.start;
    // A clip from 30 to 90 gives a start of 30 and a length of 60. Without an end beyond the start
    // no length is set, matching the run to the source's end in planned_output_duration.
    if (range.end > range.start) in.trim_length = range.end - range.start;
  }
  in.full_decode = plan.verify_full_decode;
  in.cancelled = std::move(cancelled);
  return prove_output(in);
}

}  // namespace

// Wraps prove_whole with log lines before and after. It touches no files itself: the caller gets
// the proof in either case and must look at proven before giving up the source.
OutputProof prove_finished_output(ActivityLog& logs, const MediaProber& prober,
                                  const std::filesystem::path& ffmpeg,
                                  const std::filesystem::path& source, const EncodeResult& result,
                                  const FinishedOutputCheck& check, const EncodePlan& plan,
                                  std::function<bool()> cancelled) {
  const std::string file = path_to_utf8(source.filename());
  logs.log("🔎 Proving the output of " + file + " whole before its source may go to the trash...");
  OutputProof proof =
      prove_whole(prober, ffmpeg, source, result, check, plan, std::move(cancelled));
  if (proof.proven) {
    std::string facts;
    for (const std::string& fact : proof.facts) facts += (facts.empty() ? "" : ", ") + fact;
    logs.log("✅ Output of " + file + " proven whole: " + facts);
  } else {
    logs.log("⚠️ Output of " + file + " " + proof.text());
  }
  return proof;
}

}  // namespace trevana
