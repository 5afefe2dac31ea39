#include "engine/codec_args.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/encode_plan.h"
#include "policy/geometry.h"
#include "policy/quality_presets.h"
#include "policy/record_values.h"
#include "policy/stream_classification.h"
#include "policy/vocabularies.h"

namespace trevana {

using json = nlohmann::ordered_json;
namespace rv = record_values;

namespace {

std::optional<int> truncated_crf(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double truncated = std::trunc(*value);
  return static_cast<int>(std::clamp(truncated,
                                     static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// Pictures stored as RGB (screen recordings, lossless captures, PNG and QuickTime Animation
// clips), told by their pixel format or by the RGB matrix ffprobe names "gbr".
bool rgb_source(const ProbeRecord& record) {
  const std::string pix_fmt = rv::lower_ascii(record.pix_fmt);
  for (std::string_view prefix :
       {"rgb", "bgr", "gbr", "argb", "abgr", "0rgb", "0bgr", "x2rgb", "x2bgr"}) {
    if (pix_fmt.rfind(prefix, 0) == 0) return true;
  }
  return record.color_space == "gbr" || record.color_space == "rgb";
}

// SDR-to-HDR10 expansion applies: the plan asks for it and the source is not HDR.
bool sdr_expansion_requested(const ProbeRecord& probe_record, const EncodePlan& plan) {
  return plan.sdr_to_hdr10 && !probe_record.is_hdr;
}

}  // namespace

int source_bit_depth(const ProbeRecord& probe_record) {
  return probe_record.bit_depth > 0 ? probe_record.bit_depth : 8;
}

RatePlan get_video_rate_plan(const EncodePlan& plan, const ProbeRecord& probe_record,
                             std::string_view resolution, std::string_view encoder) {
  const bool custom = plan.video_rate_mode == "Custom";  // an empty mode means "Auto"
  const json bitrate = custom ? json(plan.video_bitrate_kbps) : json("auto");
  const json maxrate = custom ? json(plan.video_maxrate_kbps) : json("auto");
  const json bufsize = custom ? json(plan.video_bufsize_kbps) : json("auto");
  return build_video_rate_plan(probe_record, resolution, encoder, bitrate, maxrate, bufsize,
                               plan.preserve_aspect_ratio);
}

RatePlan get_video_rate_plan(const EncodePlan& plan, const ProbeRecord& probe_record) {
  return get_video_rate_plan(plan, probe_record, plan.resolution, plan.encoder);
}

int get_recommended_crf(const ProbeRecord& probe_record, std::string_view resolution,
                        std::string_view encoder, bool preserve_aspect_ratio) {
  const FrameSize size = resolve_target_dimensions(probe_record, resolution, preserve_aspect_ratio);
  return recommended_auto_crf_for(size.width, size.height, encoder);
}

std::optional<int> resolve_output_crf(const EncodePlan& plan, const ProbeRecord& probe_record,
                                      std::string_view resolution, std::string_view encoder,
                                      std::optional<std::string_view> current_crf) {
  if (is_hardware_encoder_name(encoder)) return std::nullopt;
  if (plan.auto_crf)
    return get_recommended_crf(probe_record, resolution, encoder, plan.preserve_aspect_ratio);
  // The value the encode was handed decides; if it cannot be read the plan's own stands in.
  if (current_crf) {
    if (auto crf = truncated_crf(rv::parse_real(*current_crf))) return crf;
  }
  return truncated_crf(static_cast<double>(plan.crf));
}

std::vector<std::string> build_video_codec_args(const EncodePlan& plan,
                                                const ProbeRecord& probe_record,
                                                std::string_view resolution,
                                                std::string_view encoder, std::string_view speed,
                                                std::optional<std::string_view> current_crf) {
  const ProbeRecord& record = probe_record;
  std::vector<std::string> args = {"-c:v", std::string(encoder)};

  // Speed: "P5" is passed as "p5"; "Auto" means the encoder's own default.
  const std::string speed_name = rv::folded(speed);
  if (!speed_name.empty() && speed_name != "auto") args.insert(args.end(), {"-preset", speed_name});

  // Rate control.
  const RatePlan rates = get_video_rate_plan(plan, record, resolution, encoder);
  if (rates.apply_bitrate_control) {
    args.insert(args.end(), {"-b:v", std::to_string(rates.bitrate_kbps) + "k"});
    if (rates.maxrate_kbps > 0)
      args.insert(args.end(), {"-maxrate", std::to_string(rates.maxrate_kbps) + "k"});
    if (rates.bufsize_kbps > 0)
      args.insert(args.end(), {"-bufsize", std::to_string(rates.bufsize_kbps) + "k"});
  } else if (auto crf = resolve_output_crf(plan, record, resolution, encoder, current_crf)) {
    args.insert(args.end(), {"-crf", std::to_string(*crf)});
  }

  // NVENC tuning for a named quality preset.
  const EncoderFamilyRow& family = family_row_of(encoder);
  if (family.quality_preset_tuning) {
    if (const QualityPreset* preset = find_quality_preset(plan.quality_preset)) {
      const std::string aq = preset->aq ? "1" : "0";
      args.insert(args.end(),
                  {"-rc", "vbr", "-tune", "hq", "-multipass", std::string(preset->multipass),
                   "-spatial_aq", aq, "-temporal_aq", aq, "-aq-strength", "8", "-rc-lookahead",
                   std::to_string(preset->lookahead), "-b_ref_mode", "middle"});
    }
  }

  // Output depth.
  const bool sdr_expansion = sdr_expansion_requested(record, plan);
  const bool output_hdr = record.is_hdr || sdr_expansion;
  const int depth = std::max(source_bit_depth(record), plan.force_10bit || output_hdr ? 10 : 0);

  // Pixel format and profile: HEVC encoders only. On the CUDA path the scaler already delivers
  // the frame format, and a "-pix_fmt" would force a download to system memory.
  if (is_hevc_encoder_name(encoder)) {
    std::string pix_fmt;
    std::string profile;
    if (depth >= 12) {
      pix_fmt = "yuv420p12le";
      profile = "main12";
    } else if (depth >= 10) {
      pix_fmt = std::string(family.ten_bit_pix_fmt);
      profile = "main10";
    } else {
      pix_fmt = "yuv420p";
      profile = "main";
    }
    if (!plan.cuda_pipeline) args.insert(args.end(), {"-pix_fmt", pix_fmt});
    args.insert(args.end(), {"-profile:v", profile});
  }

  // Colour description. HLG and Dolby Vision sources keep their own tags.
  const std::string& hdr_type = record.hdr_type;
  const bool hdr10_signalling =
      output_hdr && (sdr_expansion || plan.hdr_mode == HDR_MODE_HDR10_FALLBACK ||
                     hdr_type == HDR_TYPE_HDR10 || hdr_type == HDR_TYPE_HDR10_PLUS);
  const std::string& primaries = record.color_primaries;
  const std::string& transfer = record.color_transfer;
  // Every encoder here writes YUV. An RGB source is converted on the way (into limited range),
  // so its own matrix and range do not describe the output: copied, the RGB matrix makes ffmpeg
  // refuse the encode ("gbr" is no option value) and a full range would be claimed for limited
  // pictures.
  const bool converted_from_rgb = rgb_source(record);
  const std::string space = converted_from_rgb ? "" : record.color_space;
  const std::string range = converted_from_rgb ? "" : record.color_range;
  if (hdr10_signalling) {
    args.insert(args.end(), {"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
                             "bt2020nc", "-color_range", "tv"});
  } else {
    if (!primaries.empty()) args.insert(args.end(), {"-color_primaries", primaries});
    if (!transfer.empty()) args.insert(args.end(), {"-color_trc", transfer});
    if (!space.empty()) args.insert(args.end(), {"-colorspace", space});
    if (!range.empty()) args.insert(args.end(), {"-color_range", range});
  }

  // libx265 writes the colour description and static HDR metadata into its own headers.
  const EncoderRow* row = find_encoder(encoder);
  if (row != nullptr && row->writes_x265_params && row->name == encoder) {
    std::vector<std::string> colour;
    if (hdr10_signalling) {
      colour = {"colorprim=bt2020", "transfer=smpte2084", "colormatrix=bt2020nc", "range=limited"};
    } else {
      if (!primaries.empty()) colour.push_back("colorprim=" + primaries);
      if (!transfer.empty()) colour.push_back("transfer=" + transfer);
      if (!space.empty()) colour.push_back("colormatrix=" + space);
      if (range == "pc") colour.push_back("range=full");
      if (range == "tv") colour.push_back("range=limited");
    }
    if (!colour.empty()) {
      std::vector<std::string> params = colour;
      if (sdr_expansion) {
        params.push_back(
            "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)"
            "L(10000000,1)");
        params.push_back("max-cll=1000,400");
      }
      if (output_hdr) {
        for (auto& p : x265_hdr_metadata_params(record.side_data_list))
          params.push_back(std::move(p));
      }
      std::string joined;
      for (const auto& p : params) joined += (joined.empty() ? "" : ":") + p;
      args.insert(args.end(), {"-x265-params", joined});
    }
  }
  return args;
}

bool can_use_cuda_decode_scale(const EncodePlan& plan, const ProbeRecord& probe_record,
                               std::string_view encoder) {
  if (sdr_expansion_requested(probe_record, plan)) return false;
  if (!plan.gpu_decode_scale) return false;
  if (!family_row_of(encoder).cuda_decode_scale) return false;
  if (probe_record.rotation % 360 != 0) return false;
  if (plan.upscale_mode != "none" && plan.upscale_mode != "ffmpeg_basic") return false;
  if (plan.upscale_sharpen) return false;
  return plan.subtitle_mode == "none" || plan.subtitle_mode == "remove";
}

}  // namespace trevana
