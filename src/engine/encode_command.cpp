#include "engine/encode_command.h"

#include <charconv>
#include <cmath>

#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_plan.h"
#include "engine/filter_chain.h"
#include "engine/picture_size.h"
#include "engine/recording_tags.h"
#include "engine/settings.h"
#include "engine/subtitles.h"
#include "engine/trim.h"
#include "policy/geometry.h"
#include "policy/record_values.h"
#include "policy/vocabularies.h"

namespace trevana {

using json = nlohmann::ordered_json;
namespace rv = record_values;

std::span<const std::string_view> compatible_audio_codecs(std::string_view output_extension) {
  if (output_extension == "mp4" || output_extension == "mov") return MP4_COMPATIBLE_AUDIO_CODECS;
  return COMPATIBLE_AUDIO_CODECS;
}

bool is_compatible_audio_codec(std::string_view codec_name, std::string_view output_extension) {
  const std::string lower = rv::lower_ascii(codec_name);
  for (std::string_view codec : compatible_audio_codecs(output_extension))
    if (codec == lower) return true;
  return false;
}

std::string format_volume(double volume) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, volume);
  std::string out(text, result.ptr);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // "n": nan and inf stay
  return out;
}

namespace {

void add(std::vector<std::string>& args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
}

// The source's own subtitle streams that the output keeps (modes "none" and "embed"); `tracks`
// gets their number, where the embedded files' tracks begin.
std::vector<std::string> source_subtitle_maps(const EncodeCommandInputs& in, int& tracks) {
  std::vector<std::string> maps;
  tracks = 0;
  const bool embed = in.subtitle_mode == "embed";
  if (in.subtitle_mode != "none" && !embed) return maps;
  const std::string& ext = in.output_extension;
  // A container without text subtitle tracks (avi, flv) would make the mux fail on a SubRip or
  // ASS track; "embed" then keeps none (the job says so), "none" maps as it always did.
  if (embed && !text_subtitle_codec_for(ext)) return maps;
  const json& streams = in.probe.subtitle_streams;
  // These containers take text subtitles only (as mov_text, or WebVTT in webm); image subtitles
  // such as PGS would make the mux fail, so each text stream is mapped by its index.
  if (ext == "mp4" || ext == "mov" || (embed && ext == "webm")) {
    for (const json& stream : streams) {
      const std::string codec = rv::member_text(stream, "codec_name").value_or("");
      const std::optional<double> index = rv::member_number(stream, "index");
      if (index && is_text_subtitle_codec(codec)) {
        add(maps, {"-map", "0:" + std::to_string(rv::saturating_truncate(*index))});
        ++tracks;
      }
    }
    return maps;
  }
  add(maps, {"-map", "0:s?"});
  tracks = static_cast<int>(streams.size());
  return maps;
}

void add_audio(const EncodeCommandInputs& in, const std::string& file_name,
               std::vector<std::string>& args, std::vector<std::string>& log_lines) {
  std::optional<std::string> channel_arg = resolve_audio_channel_option(in.audio_channels);
  if (!channel_arg && rv::lower_ascii(in.audio_codec) == "aac" && in.probe.audio_channels == 6) {
    channel_arg = "6";
    log_lines.push_back("🎧 Preserving ambiguous 6-channel audio as standard 5.1 for " + file_name +
                        ".");
  }

  if (in.remove_audio) {
    add(args, {"-an"});
    return;
  }

  const json& audio_streams = in.probe.audio_streams;
  const bool compatible = in.audio_policy == AUDIO_POLICY_COMPATIBLE;
  if ((compatible || in.audio_policy == AUDIO_POLICY_COMPACT) && audio_streams.is_array() &&
      !audio_streams.empty()) {
    size_t i = 0;
    for (const json& stream : audio_streams) {
      const std::string n = std::to_string(i++);
      const std::string codec = rv::member_text(stream, "codec_name").value_or("");
      if (compatible && is_compatible_audio_codec(codec, in.output_extension)) {
        add(args, {"-c:a:" + n, "copy"});
        continue;
      }
      double channels = rv::member_number(stream, "channels").value_or(0.0);
      if (channels == 0) channels = 2;
      const bool surround = channels > 2;
      const std::string rate =
          compatible ? (surround ? "384k" : "256k") : (surround ? "256k" : "128k");
      add(args, {"-c:a:" + n, "aac", "-b:a:" + n, rate});
    }
    return;
  }

  const bool unit_volume = in.volume == 1.0;
  if (rv::lower_ascii(in.audio_codec) == "copy") {
    add(args, {"-c:a", "copy"});
    if (channel_arg || in.normalize_audio || !unit_volume)
      log_lines.push_back(
          "ℹ️ Audio codec is Copy; channel, normalization, and volume settings are ignored.");
    return;
  }

  add(args, {"-c:a", in.audio_codec, "-b:a", in.audio_bitrate, "-ar", in.sample_rate});
  if (channel_arg) add(args, {"-ac", *channel_arg});
  std::string filters;
  if (in.normalize_audio) filters = "loudnorm";
  if (!unit_volume)
    filters += (filters.empty() ? "" : ",") + ("volume=" + format_volume(in.volume));
  if (!filters.empty()) add(args, {"-af", filters});
}

std::string video_filter_chain(const EncodeCommandInputs& in, const EncodePlan& plan,
                               const PictureSize& picture) {
  std::vector<std::string> parts;
  if (in.cuda_pipeline) {
    const bool ten_bit = source_bit_depth(in.probe) > 8 || in.probe.is_hdr || plan.force_10bit;
    parts.push_back("scale_cuda=" + std::to_string(picture.planned.width) + ":" +
                    std::to_string(picture.planned.height) +
                    ":format=" + (ten_bit ? "p010le" : "nv12"));
    if (auto sar = kept_sample_aspect_filter(picture)) parts.push_back(*sar);
  } else {
    parts.push_back(build_upscale_filters(in.probe, in.resolution, std::nullopt, plan));
  }
  // Drawn on the upright, scaled pictures, so the text stands upright and fits the output.
  parts.push_back(in.burn_filter);
  if (in.sdr_expansion)
    parts.push_back(sdr_expansion_filter(source_bit_depth(in.probe), in.sdr_expansion_form));
  std::string chain;
  for (const auto& part : parts)
    if (!part.empty()) chain += (chain.empty() ? "" : ",") + part;
  return chain;
}

}  // namespace

EncodeCommand build_encode_command(const EncodeCommandInputs& in) {
  EncodeCommand command;
  std::vector<std::string>& args = command.args;
  const std::string file_name = path_to_utf8(in.source.filename());
  EncodePlan plan = in.plan;
  plan.cuda_pipeline = in.cuda_pipeline;
  plan.encoder = in.encoder;

  add(args, {path_to_utf8(in.ffmpeg), "-y", "-progress", "pipe:1", "-nostats"});
  // The Vulkan device serves only the expansion filter; an audio-only encode copies the video and
  // must not fail on a machine without Vulkan.
  if (in.sdr_expansion && !in.audio_only)
    add(args, {"-init_hw_device", "vulkan=hdrvk", "-filter_hw_device", "hdrvk"});
  if (!in.audio_only) {
    const std::vector<std::string> clip = clip_arguments(plan);
    args.insert(args.end(), clip.begin(), clip.end());
  }
  // A display matrix is left to ffmpeg's automatic rotation, which turns the pictures and writes
  // no matrix into the output. The CUDA path keeps "-noautorotate": it takes unrotated sources
  // only, and a software turn between CUDA frames would fail.
  const RotationHandling rotation = rotation_handling_for(in.probe);
  if (!rotation.automatic || in.cuda_pipeline || in.audio_only) add(args, {"-noautorotate"});
  if (in.cuda_pipeline) add(args, {"-hwaccel", "cuda", "-hwaccel_output_format", "cuda"});
  add(args, {"-i", tool_input_path(in.source)});

  int source_tracks = 0;
  const std::vector<std::string> subtitle_maps = source_subtitle_maps(in, source_tracks);
  SubtitleTrackArgs tracks;
  if (!in.audio_only && in.subtitle_mode == "embed")
    tracks = subtitle_track_args(in.subtitle_files, 1, source_tracks, in.output_extension);
  args.insert(args.end(), tracks.inputs.begin(), tracks.inputs.end());

  if (in.audio_only) {
    add(args, {"-map", "0", "-map_metadata", "0", "-map_chapters", "0", "-c", "copy"});
    command.log_lines.push_back("🎧 Audio-only mode: copying video and all non-audio streams from " +
                                file_name + ".");
  } else {
    add(args, {"-map", "0:v:0?"});
    if (!in.remove_audio) add(args, {"-map", "0:a?"});
    args.insert(args.end(), subtitle_maps.begin(), subtitle_maps.end());
    args.insert(args.end(), tracks.maps.begin(), tracks.maps.end());
    if (in.output_extension == "mkv") add(args, {"-map", "0:t?"});
    add(args, {"-map_metadata", "0", "-map_chapters", "0"});
    const std::vector<std::string> video =
        build_video_codec_args(plan, in.probe, in.resolution, in.encoder, in.speed, in.crf);
    args.insert(args.end(), video.begin(), video.end());
  }

  add_audio(in, file_name, args, command.log_lines);

  if (!in.audio_only) {
    const PictureSize picture = planned_picture_size(in.probe, plan, in.resolution);
    if (auto line = even_size_status_line(picture, file_name, in.encoder))
      command.log_lines.push_back(*line);
    const std::string chain = video_filter_chain(in, plan, picture);
    if (!chain.empty()) add(args, {"-vf", chain});
    // The pictures are upright now. The key is written in capitals because ffmpeg 5.1 reads a
    // lower-case "rotate" as a request for a new display matrix; metadata keys match in any case,
    // so this removes the tag the stream would otherwise copy from the source.
    if (rotation.drop_rotate_tag) add(args, {"-metadata:s:v:0", "ROTATE="});
    if (in.framerate != "Original") add(args, {"-r", in.framerate});
    if (in.subtitle_mode == "remove") {
      add(args, {"-sn"});
    } else if (in.subtitle_mode == "none") {
      const bool mp4_like = in.output_extension == "mp4" || in.output_extension == "mov";
      add(args, {"-c:s", mp4_like ? "mov_text" : "copy"});
    } else if (in.subtitle_mode == "embed" && text_subtitle_codec_for(in.output_extension)) {
      add(args, {"-c:s", *text_subtitle_codec_for(in.output_extension)});
      args.insert(args.end(), tracks.options.begin(), tracks.options.end());
    }
    if (in.output_extension == "mkv") add(args, {"-c:t", "copy"});
  }

  const std::vector<std::string> tags =
      recording_tag_args(in.probe.recording_tags, in.output_extension);
  args.insert(args.end(), tags.begin(), tags.end());
  args.push_back(path_to_utf8(in.written_file));
  return command;
}

}  // namespace trevana
