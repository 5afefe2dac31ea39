// Working values of the encode job and the audio policy.
#include <algorithm>
#include <cmath>

#include "app/text_util.h"
#include "engine/encode_command.h"
#include "engine/encode_job_internal.h"
#include "engine/output_paths.h"
#include "engine/output_proof.h"
#include "engine/sdr_expansion.h"
#include "engine/trim.h"
#include "policy/record_values.h"
#include "policy/vocabularies.h"

namespace trevana {

using json = nlohmann::ordered_json;

// Copies the plan into the job's own working values, so later decisions such as apply_audio_policy
// can change them while the plan keeps what was asked for. Delay, volume and the two suffixes are
// corrected on the way.
WorkingValues read_working_values(const EncodePlan& plan, const fs::path& source) {
  WorkingValues w;
  w.encoder = plan.encoder;
  w.speed = plan.preset;
  w.resolution = plan.resolution;
  w.framerate = plan.framerate;
  // Kept as text because the command inputs and the AI request both carry it as a string.
  w.crf = std::to_string(plan.crf);
  // A negative delay counts as none: -5 becomes 0.
  w.delay = std::max(0LL, plan.delay);
  w.remove_audio = plan.remove_audio;
  w.audio_only = plan.audio_only;
  w.audio_codec = plan.audio_codec;
  w.audio_bitrate = plan.audio_bitrate;
  w.sample_rate = plan.sample_rate;
  w.channels = plan.channels;
  w.normalize_audio = plan.normalize_audio;
  w.volume = plan.volume;
  // A volume of 0, NaN or infinity becomes 1.0, which leaves the level as it is.
  if (w.volume == 0 || !std::isfinite(w.volume)) w.volume = 1.0;
  w.subtitle_mode = plan.subtitle_mode;
  w.upscale_mode = plan.upscale_mode;
  w.upscale_ai_engine = plan.upscale_ai_engine;
  w.append_folder = plan.append_folder;
  w.append_filename = plan.append_filename;
  // A suffix left empty is the default one: an output must not take its source's name.
  auto suffix = [](const std::string& text) {
    std::string s(trim(text));
    return s.empty() ? std::string("_converted") : s;
  };
  w.folder_suffix = suffix(plan.folder_suffix);
  w.filename_suffix = suffix(plan.filename_suffix);
  w.output_ext = planned_output_extension(plan, source);
  return w;
}

// Overwrites the audio values read from the plan. A policy that matches none of the three branches
// leaves them untouched. The output extension must already be set, because the compatible branch
// tests the codec against it.
void apply_audio_policy(const std::string& policy, const ProbeRecord& probe, WorkingValues& w) {
  const long long n = probe.audio_channels;
  if (policy == AUDIO_POLICY_PRESERVE) {
    w.audio_codec = "copy";
    w.channels = "Original";
  } else if (policy == AUDIO_POLICY_COMPATIBLE) {
    // Only the first audio stream decides between copying and AAC for the output. A source without
    // audio streams, or a stream without a codec name, is tested with an empty name.
    std::string first_codec;
    if (!probe.audio_streams.empty())
      first_codec = to_lower_ascii(
          record_values::member_text(probe.audio_streams[0], "codec_name").value_or(std::string()));
    w.audio_codec = is_compatible_audio_codec(first_codec, w.output_ext) ? "copy" : "aac";
    w.channels = "Original";
    // Two channels give 256k and six give 384k. The bitrate is set even when the codec ends up as
    // "copy".
    w.audio_bitrate = n <= 2 ? "256k" : "384k";
  } else if (policy == AUDIO_POLICY_COMPACT) {
    w.audio_codec = "aac";
    w.channels = "Original";
    // This policy re-encodes whatever the source codec is: two channels get 128k, six get 256k.
    w.audio_bitrate = n <= 2 ? "128k" : "256k";
  }
}

// Where a value exists both in `w` and in the plan, the separate fields carry the decided one. The
// plan still goes along whole, so its audio codec can differ from `in.audio_codec` once a policy
// has set "copy".
EncodeCommandInputs command_inputs(const EncodeEngineDependencies& deps, const WorkingValues& w,
                                   const EncodePlan& plan, const ProbeRecord& probe,
                                   const std::string& src_path, const std::string& audio_policy,
                                   bool sdr_expansion, bool cuda, const fs::path& written_file) {
  EncodeCommandInputs in;
  in.ffmpeg = deps.ffmpeg_path;
  in.source = path_from_utf8(src_path);
  in.probe = probe;
  in.plan = plan;
  in.cuda_pipeline = cuda;
  in.encoder = w.encoder;
  in.speed = w.speed;
  in.crf = w.crf;
  in.resolution = w.resolution;
  in.framerate = w.framerate;
  in.subtitle_mode = w.subtitle_mode;
  in.output_extension = w.output_ext;
  in.audio_only = w.audio_only;
  in.remove_audio = w.remove_audio;
  in.sdr_expansion = sdr_expansion;
  // ffmpeg's support is asked for only when the expansion is wanted; otherwise the form keeps its
  // default.
  if (sdr_expansion) in.sdr_expansion_form = deps.sdr_expansion.support_for(deps.ffmpeg_path).form;
  in.audio_codec = w.audio_codec;
  in.audio_channels = w.channels;
  in.audio_bitrate = w.audio_bitrate;
  in.sample_rate = w.sample_rate;
  in.normalize_audio = w.normalize_audio;
  in.volume = w.volume;
  in.audio_policy = audio_policy;
  in.written_file = written_file;
  return in;
}

std::optional<double> keep_only_if_smaller(const EncodePlan& plan) {
  if (!plan.keep_only_if_smaller || plan.audio_only || plan.force_run_once) return std::nullopt;
  if (plan.clip_enabled) {
    // An enabled clip counts as a trim only if the corrected range cuts something: 0 to 0 does
    // not, while 0 to 30 or a start of 10 does.
    const ClipRange range = corrected_clip_range(plan.clip_start, plan.clip_end);
    if (range.start > 0 || range.end > range.start) return std::nullopt;
  }
  // A stored 120 becomes 90 and -3 becomes 0. A result of 0 is still a value, so the size check
  // stays on.
  return std::clamp<double>(static_cast<double>(plan.min_saving_percent), 0.0, 90.0);
}

void plan_frame_timing(OutputExpectation& expectation, const WorkingValues& w, bool ai_path,
                       bool dynamic_output) {
  // Cleared first, so that the early return for audio-only leaves no rate from before.
  expectation.forced_frame_rate.reset();
  if (w.audio_only) {
    expectation.frame_timing = FrameTiming::Copy;
    return;
  }
  // Set before the branch below, which reads it to choose between Unplanned and Variable.
  if (w.framerate != "Original") expectation.forced_frame_rate = frame_rate_value(w.framerate);
  if (ai_path || dynamic_output) {
    // The frames reach the output through images or a raw stream that keeps each of them.
    expectation.frame_timing =
        expectation.forced_frame_rate ? FrameTiming::Unplanned : FrameTiming::Variable;
    return;
  }
  // ffmpeg fills MP4 and MOV outputs at a constant rate; the other containers take each frame as
  // it comes.
  expectation.frame_timing = w.output_ext == "mp4" || w.output_ext == "mov" ? FrameTiming::Constant
                                                                            : FrameTiming::Variable;
}

}  // namespace trevana
