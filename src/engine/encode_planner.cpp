#include "engine/encode_planner.h"

#include "engine/codec_args.h"
#include "policy/encoder_table.h"
#include "policy/vocabularies.h"

namespace trevana {

namespace {

// A named quality preset turns into explicit bitrate control for this source: the speed, CRF and
// rate keys follow what the preset asks. "Custom" leaves them as they are.
void apply_quality_preset(EncodeDecisions& d, const ProbeRecord& probe) {
  EncodePlan& plan = d.plan;
  d.quality = compute_quality_plan(probe, plan.quality_preset, plan.resolution,
                                   plan.preserve_aspect_ratio, plan.encoder, plan.preset);
  if (!d.quality) return;
  plan.preset = d.quality->effective_speed;
  plan.crf = d.quality->preset.x265_crf;
  plan.auto_crf = false;
  plan.video_rate_mode = "Custom";
  plan.video_bitrate_kbps = std::to_string(d.quality->bitrate);
  plan.video_maxrate_kbps = std::to_string(d.quality->maxrate);
  plan.video_bufsize_kbps = std::to_string(d.quality->bufsize);
}

// The HDR mode for this source and the encoder that keeps its signal: an HEVC sibling for a 10-bit
// or HDR source (or a 10-bit minimum), a deep-colour encoder above 10 bits.
void choose_hdr_and_encoder(EncodeDecisions& d, const ProbeRecord& probe,
                            const std::string& file_name) {
  EncodePlan& plan = d.plan;
  const std::string& hdr_type = probe.hdr_type;
  d.source_hdr = probe.is_hdr;
  d.source_bit_depth = source_bit_depth(probe);
  d.sdr_expansion = plan.sdr_to_hdr10 && !d.source_hdr;
  const bool ten_bit_minimum = plan.force_10bit || d.sdr_expansion;
  const bool dynamic_source = hdr_type == "hdr10_plus" || hdr_type == "dolby_vision";
  std::string type_words = hdr_type;
  for (char& c : type_words)
    if (c == '_') c = ' ';
  if (dynamic_source &&
      (plan.hdr_mode == HDR_MODE_PRESERVE || plan.hdr_mode == HDR_MODE_STRICT_PRESERVE)) {
    plan.hdr_mode =
        std::string(hdr_type == "hdr10_plus" ? HDR_MODE_HDR10_PLUS : HDR_MODE_DOLBY_VISION);
    d.notes.push_back("🎨 Preserve Source selected: retaining " + type_words + " dynamic metadata.");
  }
  if (dynamic_source && plan.hdr_mode == HDR_MODE_HDR10_FALLBACK) {
    d.notes.push_back("⚠️ " + file_name + ": " + type_words +
                      " dynamic metadata will be removed; the output will retain a static HDR10 "
                      "presentation.");
  }
  const EncoderForSource chosen = encoder_for_source(
      plan.encoder, d.source_hdr || d.source_bit_depth > 8 || ten_bit_minimum, d.source_bit_depth);
  if (!chosen.hevc_sibling.empty()) {
    d.notes.push_back("🎨 Using " + chosen.hevc_sibling +
                      " to preserve the source's 10-bit/HDR signal.");
  }
  if (chosen.deep_colour) {
    plan.preset = *chosen.speed;
    d.notes.push_back("🎨 Using " + chosen.encoder +
                      " because the source bit depth is above 10-bit and must not be reduced.");
  }
  plan.encoder = chosen.encoder;
  if (d.sdr_expansion) {
    d.notes.push_back("🎨 " + file_name +
                      ": expanding SDR BT.709 into a 10-bit BT.2020/PQ HDR10 presentation.");
  }
}

}  // namespace

EncodeDecisions decide_encode(const EncodePlan& plan, const ProbeRecord& probe_record,
                              const std::string& file_name) {
  EncodeDecisions decisions;
  decisions.plan = plan;
  apply_quality_preset(decisions, probe_record);
  choose_hdr_and_encoder(decisions, probe_record, file_name);
  return decisions;
}

}  // namespace trevana
