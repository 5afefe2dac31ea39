/*
 * Builds the command lines for AI upscaling and runs none of them. They hand data on through an
 * AiWorkFolder: extraction fills `frames` and `audio`, the engine turns `frames` into `frames_up`,
 * and the final encode joins `frames_up` with the audio, so they have to run in that order. Both
 * extractions use the same clip arguments, which keeps picture and sound on the same stretch; the
 * final encode therefore does not cut again. Choices the user should hear about travel in the
 * command's log lines.
 */
#include "upscale/ai_frame_commands.h"

#include <cmath>
#include <initializer_list>

#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_plan.h"
#include "engine/output_paths.h"
#include "engine/picture_size.h"
#include "engine/recording_tags.h"
#include "engine/settings.h"
#include "engine/trim.h"
#include "policy/geometry.h"
#include "policy/vocabularies.h"

namespace trevana {

namespace {

namespace fs = std::filesystem;

void add(std::vector<std::string>& args, std::initializer_list<std::string> values) {
  args.insert(args.end(), values.begin(), values.end());
}

void add_all(std::vector<std::string>& args, const std::vector<std::string>& values) {
  args.insert(args.end(), values.begin(), values.end());
}

}  // namespace

AiWorkFolder AiWorkFolder::for_source(const fs::path& dest_folder, const fs::path& source) {
  return at(hidden_work_folder(dest_folder, path_to_utf8(source.stem())));
}

// Only computes paths; no folder is created here.
AiWorkFolder AiWorkFolder::at(const fs::path& root) {
  AiWorkFolder work;
  work.root = root;
  work.frames = root / "frames";
  work.frames_up = root / "frames_up";
  // Matroska audio accepts a wide range of codecs, which suits a track copied without knowing its
  // format.
  work.audio = root / "audio.mka";
  return work;
}

fs::path AiWorkFolder::frame_pattern() const { return frames / AI_FRAME_PATTERN; }
fs::path AiWorkFolder::upscaled_frame_pattern() const { return frames_up / AI_FRAME_PATTERN; }

std::string ai_extraction_filters(const ProbeRecord& probe_record,
                                  const std::optional<std::string>& prefilter) {
  std::string filters;
  if (auto rotate = rotation_handling_for(probe_record).filter) filters = *rotate;
  // The rotation comes first, so the prefilter sees an upright picture. The comma is added only
  // between two filters: "transpose=1" and "hqdn3d" would give "transpose=1,hqdn3d", and either
  // alone stands without a comma.
  if (prefilter && !prefilter->empty()) filters += (filters.empty() ? "" : ",") + *prefilter;
  return filters;
}

std::vector<std::string> ai_frame_extraction_command(const fs::path& ffmpeg,
                                                     const std::string& source,
                                                     const EncodePlan& plan,
                                                     const ProbeRecord& probe_record,
                                                     const std::optional<std::string>& prefilter,
                                                     const AiWorkFolder& work) {
  std::vector<std::string> args = {path_to_utf8(ffmpeg), "-y"};
  add_all(args, clip_arguments(plan));
  // Frames come out upright either way: ffmpeg turns a display matrix itself, a tag is turned by
  // the filter. Images carry no matrix, so neither does the final encode.
  if (!rotation_handling_for(probe_record).automatic) args.push_back("-noautorotate");
  // ffmpeg applies input options to the next -i, so the clip arguments and -noautorotate must
  // stand before this one.
  add(args, {"-i", tool_input_path(path_from_utf8(source))});
  const std::string filters = ai_extraction_filters(probe_record, prefilter);
  if (!filters.empty()) add(args, {"-vf", filters});
  args.push_back(path_to_utf8(work.frame_pattern()));
  return args;
}

std::vector<std::string> ai_audio_extraction_command(const fs::path& ffmpeg,
                                                     const std::string& source,
                                                     const EncodePlan& plan,
                                                     const AiWorkFolder& work) {
  std::vector<std::string> args = {path_to_utf8(ffmpeg), "-y"};
  add_all(args, clip_arguments(plan));
  // The sound is copied as it is, so any re-encoding happens once, in the final encode.
  add(args, {"-i", tool_input_path(path_from_utf8(source)), "-vn", "-c:a", "copy",
             path_to_utf8(work.audio)});
  return args;
}

std::vector<std::string> ai_engine_command(const fs::path& engine, const AiWorkFolder& work,
                                           const AiModel& model) {
  // Input and output are whole folders, not single images. The same scale must also reach
  // `ai_rate_probe` and `ai_scale` of the final encode, or the planned sizes would not fit the
  // frames the engine writes.
  return {path_to_utf8(engine),         "-i", path_to_utf8(work.frames),   "-o",
          path_to_utf8(work.frames_up), "-s", std::to_string(model.scale), "-n",
          std::string(model.model_name)};
}

ProbeRecord ai_rate_probe(const ProbeRecord& probe_record, const std::string& resolution,
                          int scale) {
  ProbeRecord rate_probe = probe_record;
  // With "Original" the output keeps the upscaled size, so a 1280x720 source at scale 4 counts as
  // 5120x2880. For any other resolution the probe is returned unchanged.
  if (resolution != "Original") return rate_probe;
  // The display sides are what the size rules read first, so they grow with the coded ones.
  for (int* side : {&rate_probe.width, &rate_probe.height, &rate_probe.display_width,
                    &rate_probe.display_height})
    *side *= scale;
  return rate_probe;
}

EncodeCommand ai_final_encode_command(const AiFinalEncodeInputs& in) {
  EncodeCommand command;
  std::vector<std::string>& args = command.args;
  const EncodePlan& plan = in.plan;
  // Images carry no timing, so the rate has to be stated, and as an input option it must precede
  // the -i.
  add(args, {path_to_utf8(in.ffmpeg), "-y", "-framerate", in.image_rate, "-i",
             path_to_utf8(in.work.upscaled_frame_pattern())});
  if (in.with_audio) add(args, {"-i", path_to_utf8(in.work.audio)});
  // ffmpeg numbers inputs in the order of their -i: the frames are 0, the audio is 1 if present,
  // and subtitles start at 2, or at 1 without audio. Adding an input above this line would shift
  // these numbers and the maps below.
  const SubtitleTrackArgs tracks =
      subtitle_track_args(in.subtitle_files, in.with_audio ? 2 : 1, 0, in.output_extension);
  add_all(args, tracks.inputs);
  // Explicit maps switch off ffmpeg's own stream selection, so each wanted stream needs one.
  add(args, {"-map", "0:v:0"});
  if (in.with_audio) add(args, {"-map", "1:a:0"});
  add_all(args, tracks.maps);

  // Takes the probe with enlarged sides, while the scaling below starts from the source's own
  // probe.
  add_all(args,
          build_video_codec_args(plan, in.rate_probe, in.resolution, in.encoder, in.speed, in.crf));

  std::string filters;
  if (in.resolution != "Original" || plan.orientation != "Auto") {
    const std::optional<std::string_view> resolution =
        in.resolution == "Original" ? std::nullopt : std::optional<std::string_view>(in.resolution);
    filters = "scale=" + apply_orientation_to_resolution(resolution, plan.orientation, in.probe,
                                                         plan.preserve_aspect_ratio);
  } else {
    // This branch scales only if a side had to be made even: a width of 853 at scale 3 gives 2559,
    // which is odd. The copied plan receives the resolution and encoder of this encode, which may
    // differ from those stored in the plan.
    EncodePlan sized = plan;
    sized.resolution = in.resolution;
    sized.encoder = in.encoder;
    const PictureSize picture = planned_ai_picture_size(in.probe, sized, in.ai_scale);
    if (picture.made_even) {
      filters = "scale=" + size_text(picture.planned);
      if (auto sar = kept_sample_aspect_filter(picture)) filters += "," + *sar;
      if (auto line = even_size_status_line(
              picture, path_to_utf8(path_from_utf8(in.source_name).filename()), in.encoder))
        command.log_lines.push_back(*line);
    }
  }
  // Burning in comes after scaling, so the text is drawn at the final size and not resized with
  // the picture.
  if (!in.burn_filter.empty()) filters += (filters.empty() ? "" : ",") + in.burn_filter;
  if (!filters.empty()) add(args, {"-vf", filters});

  if (in.with_audio) {
    const std::string& codec = plan.audio_codec;
    const std::optional<std::string> channels =
        resolve_audio_channel_option(std::string_view(plan.channels));
    const bool normalize = plan.normalize_audio;
    double volume = plan.volume;
    // Zero, NaN and infinity count as unchanged volume, and so add no filter.
    if (volume == 0 || !std::isfinite(volume)) volume = 1.0;
    // Case and surrounding spaces are ignored, so " Copy " matches too. A copied stream is never
    // decoded and cannot be filtered, hence the log line in place of the settings.
    if (to_lower_ascii(trim(codec)) == "copy") {
      add(args, {"-c:a", "copy"});
      if (channels || normalize || volume != 1.0)
        command.log_lines.push_back(
            "ℹ️ Audio codec is Copy; channel, normalization, and volume settings are ignored.");
    } else {
      add(args, {"-c:a", codec, "-b:a", plan.audio_bitrate, "-ar", plan.sample_rate});
      if (channels) add(args, {"-ac", *channels});
      std::string filters;
      // Normalisation goes first; in the other order it would level out the volume change again.
      if (normalize) filters = "loudnorm";
      if (volume != 1.0)
        filters += (filters.empty() ? "" : ",") + ("volume=" + format_volume(volume));
      if (!filters.empty()) add(args, {"-af", filters});
    }
  } else {
    args.push_back("-an");
  }

  // Placed after the inputs, -r sets the output rate by dropping or repeating frames, so the
  // duration stays the same.
  if (in.framerate != "Original") add(args, {"-r", in.framerate});
  if (plan.subtitle_mode == "remove") {
    args.push_back("-sn");
  } else if (!in.subtitle_files.empty()) {
    add(args, {"-c:s", text_subtitle_codec_for(in.output_extension).value_or("copy")});
    add_all(args, tracks.options);
  }
  // Nothing of the source's own metadata reaches the frames: its dates, place and device are
  // written here.
  add_all(args, recording_tag_args(in.probe.recording_tags, in.output_extension));
  // The output path comes last because ffmpeg applies output options to the file that follows
  // them.
  args.push_back(path_to_utf8(in.written_file));
  return command;
}

}  // namespace trevana
