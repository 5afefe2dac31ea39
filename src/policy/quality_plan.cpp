/*
 * Works out the video bitrate, peak rate and buffer size of an encode from the source's probe
 * record and the chosen quality. A table of rates by picture height and preset gives the starting
 * rate, which is adjusted for frame rate and encoder speed and then capped by what the source's
 * own bitrate justifies. Intermediate results are kept in the plan beside the final ones, so a
 * reader can see which step decided. Rates are in kbps, and the probe record's bits per second are
 * converted on the way in. An unknown quality gives no plan, which the JSON form shows as an empty
 * object.
 */
#include "policy/quality_plan.h"

#include <algorithm>
#include <cmath>

#include "policy/geometry.h"
#include "policy/record_values.h"
#include "policy/rounding.h"

namespace trevana {

using nlohmann::ordered_json;
namespace rv = record_values;

namespace {

// Rates move in steps of 50: 2330 / 50 = 46.6 rounds to 47 and gives 2350.
long long round_to_50(double kbps) { return round_half_even(kbps / 50.0) * 50; }

long long round_to_50_floor_100(double kbps) { return std::max(100LL, round_to_50(kbps)); }

// Ratio applied to the source's bitrate for its codec: older codecs need fewer bits in HEVC/H.264.
double codec_factor(const ProbeRecord& record) {
  const std::string codec = rv::lower_ascii(record.codec);
  // Names are compared in lower case. Codecs not listed, an empty name included, keep the full
  // bitrate.
  if (codec == "h264" || codec == "avc" || codec == "avc1") return 0.8;
  if (codec == "mpeg4" || codec == "mpeg2video" || codec == "mpeg1video") return 0.65;
  return 1.0;
}

long long pixel_count(const FrameSize& size) {
  // Widened before multiplying so that large sides don't overflow int. The minimum of 1 keeps an
  // unknown size from causing a division by zero in the downscale ratio.
  return std::max(1LL, static_cast<long long>(size.width) * size.height);
}

}  // namespace

int nvenc_matrix_value(const BitrateMatrixRow& row, std::string_view preset) {
  for (std::size_t column = 0; column < NVENC_BITRATE_MATRIX_COLUMNS.size(); ++column) {
    if (NVENC_BITRATE_MATRIX_COLUMNS[column] == preset) return row.kbps[column];
  }
  return row.kbps[2];  // "Balanced"
}

MatrixRate nvenc_matrix_bitrate(int width, int height, std::string_view preset) {
  // The height a 16:9 picture of this width would have, if that is larger than the real one. A
  // wide 1920x800 thus rates as 1080 and 2560x1080 as 1440, while an upright 1080x1920 rates as
  // 1920. An unknown size is treated as 1080.
  const double effective =
      (width <= 0 || height <= 0)
          ? 1080.0
          : std::max(static_cast<double>(height), static_cast<double>(width) * 9.0 / 16.0);

  const BitrateMatrixRow& lowest = NVENC_BITRATE_MATRIX.front();
  const BitrateMatrixRow& highest = NVENC_BITRATE_MATRIX.back();
  if (effective <= lowest.height) {
    // Below the table the rate falls faster than the height: half the lowest height leaves about
    // 35 percent. It never drops under a quarter of the lowest row's rate, before rounding and the
    // 100 kbps minimum.
    const double factor = std::max(0.25, std::pow(effective / lowest.height, 1.5));
    return {round_to_50_floor_100(nvenc_matrix_value(lowest, preset) * factor),
            std::string(lowest.label)};
  }
  // Sizes above the table take the last row's rate as it is, with no extrapolation.
  if (effective >= highest.height) {
    return {nvenc_matrix_value(highest, preset), std::string(highest.label)};
  }
  for (std::size_t i = 1; i < NVENC_BITRATE_MATRIX.size(); ++i) {
    const BitrateMatrixRow& lower = NVENC_BITRATE_MATRIX[i - 1];
    const BitrateMatrixRow& upper = NVENC_BITRATE_MATRIX[i];
    // The search relies on rows in ascending height. The first row not below the effective height
    // is the upper neighbour, and the checks above ensure that the lower one lies beneath it.
    if (effective > upper.height) continue;
    if (effective == upper.height) {
      return {nvenc_matrix_value(upper, preset), std::string(upper.label)};
    }
    const double low_rate = nvenc_matrix_value(lower, preset);
    const double high_rate = nvenc_matrix_value(upper, preset);
    // Linear between the two rows, so a height halfway between them gets the mean of their rates
    // before rounding.
    const double rate = low_rate + (high_rate - low_rate) * (effective - lower.height) /
                                       (upper.height - lower.height);
    return {round_to_50_floor_100(rate),
            std::to_string(round_half_even(effective)) + "p interpolated"};
  }
  return {nvenc_matrix_value(highest, preset), std::string(highest.label)};  // not reached
}

long long estimated_source_video_bitrate_kbps(const ProbeRecord& probe_record) {
  // Truncated to whole kbps, so a stream under 1000 bits per second gives 0, which the caller
  // reads as unknown.
  if (probe_record.video_bitrate > 0) return probe_record.video_bitrate / 1000;

  const double total_bps = static_cast<double>(probe_record.bitrate);
  if (!(total_bps > 0)) return 0;

  double audio_bps = 0;
  for (const auto& stream : probe_record.audio_streams) {
    if (const auto rate = rv::member_number(stream, "bit_rate")) {
      audio_bps += std::max(0.0, std::trunc(*rate));
    }
  }
  // With 5000000 in total and audio of 192000 and 128000, 4680 kbps remain for video. When no
  // audio rate is known, 6 percent is taken off instead. Audio rates that add up to more than the
  // total end at 0 below.
  const double estimate = audio_bps > 0 ? total_bps - audio_bps : std::trunc(total_bps * 0.94);
  return std::max(0LL, rv::saturating_truncate(std::floor(estimate / 1000.0)));
}

ordered_json QualityPlan::to_json() const {
  ordered_json plan = ordered_json::object();
  plan["x265_crf"] = preset.x265_crf;
  plan["nvenc"] = std::string(preset.nvenc);
  plan["multipass"] = std::string(preset.multipass);
  plan["lookahead"] = preset.lookahead;
  plan["aq"] = preset.aq;
  plan["maxrate_factor"] = preset.maxrate_factor;
  plan["bitrate"] = bitrate;
  plan["maxrate"] = maxrate;
  plan["bufsize"] = bufsize;
  plan["matrix_bitrate"] = matrix_bitrate;
  plan["profile_bitrate"] = profile_bitrate;
  plan["source_ceiling"] = source_ceiling;
  plan["resolution_class"] = resolution_class;
  plan["effective_speed"] = effective_speed;
  plan["speed_multiplier"] = speed_multiplier;
  return plan;
}

std::optional<QualityPlan> compute_quality_plan(const ProbeRecord& probe_record,
                                                std::string_view quality,
                                                std::string_view target_resolution,
                                                bool preserve_aspect_ratio,
                                                std::string_view encoder, std::string_view speed) {
  const QualityPreset* preset = find_quality_preset(quality);
  if (preset == nullptr) return std::nullopt;

  QualityPlan plan;
  plan.preset = *preset;
  const FrameSize source = record_display_size(probe_record);
  const FrameSize output =
      resolve_target_dimensions(probe_record, target_resolution, preserve_aspect_ratio);

  double fps = probe_record.fps;
  // An unknown frame rate counts as 30, which leaves the table's rate unchanged.
  if (fps == 0) fps = 30.0;
  fps = std::max(1.0, fps);

  // Looked up by the preset's own name, because the table's columns are matched by exact text.
  const MatrixRate matrix = nvenc_matrix_bitrate(output.width, output.height, preset->name);
  plan.matrix_bitrate = matrix.kbps;
  plan.resolution_class = matrix.label;

  const EncoderSpeed resolved = resolve_encoder_speed(encoder, speed, quality);
  plan.effective_speed = resolved.speed;
  plan.speed_multiplier = resolved.factor;

  // The rate grows with the square root of the frame rate: 4000 kbps at 60 fps and a speed factor
  // of 1 gives about 5657, rounded to 5650.
  long long target = round_to_50_floor_100(static_cast<double>(matrix.kbps) *
                                           std::pow(fps / 30.0, 0.5) * resolved.factor);
  // Stored before the source cap, so it can be higher than the final bitrate.
  plan.profile_bitrate = target;

  const long long estimate = estimated_source_video_bitrate_kbps(probe_record);
  if (estimate > 0) {
    // Only a smaller output lowers the cap; enlarging stays at 1.0. From 1920x1080 to 1280x720 the
    // factor is about 0.544, so an h264 source of 8000 kbps gives about 3484, cut to 3450.
    const double downscale = std::min(1.0, std::pow(static_cast<double>(pixel_count(output)) /
                                                        static_cast<double>(pixel_count(source)),
                                                    0.75));
    // Truncated, not rounded: the cap never exceeds what the source justifies.
    const long long fifties = rv::saturating_truncate(static_cast<double>(estimate) * downscale *
                                                      codec_factor(probe_record) / 50.0);
    plan.source_ceiling = std::max(100LL, fifties * 50);
    target = std::min(target, plan.source_ceiling);
  }

  plan.bitrate = target;
  // The maximum keeps the peak rate from falling below the target when the factor or the rounding
  // would put it there. A target of 3000 with a factor of 1.5 gives 4500 and a buffer of 9000, two
  // seconds at the peak rate.
  plan.maxrate =
      std::max(target, round_to_50(static_cast<double>(target) * preset->maxrate_factor));
  plan.bufsize = plan.maxrate * 2;
  return plan;
}

ordered_json resolve_quality_plan(const ProbeRecord& probe_record, std::string_view quality,
                                  std::string_view target_resolution, bool preserve_aspect_ratio,
                                  std::string_view encoder, std::string_view speed) {
  const auto plan = compute_quality_plan(probe_record, quality, target_resolution,
                                         preserve_aspect_ratio, encoder, speed);
  return plan ? plan->to_json() : ordered_json::object();
}

}  // namespace trevana
