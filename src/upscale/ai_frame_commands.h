// The command lines of a frame-based AI upscale, and the work folder they share.
//
// Four children run in sequence: ffmpeg writes every source frame as a PNG image (turned the right
// way up and pre-filtered), ffmpeg copies the audio apart, the AI engine upscales the folder of
// frames into a second folder under the same names, and ffmpeg encodes the upscaled frames with the
// audio into the output. Every command is an argument list, program first, never a shell text.
//
// Every command reads the encode's typed plan (engine/encode_plan.h). Pure functions: safe on any
// thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_command.h"
#include "engine/encode_plan.h"
#include "engine/sidecar_subtitles.h"
#include "upscale/ai_models.h"

namespace trevana {

// A work folder of the program's own in the destination folder (hidden_work_folder of
// engine/output_paths.h: ".{source stem}.{pid}-{id}.ai-work"), holding "frames", "frames_up" and
// "audio.mka". Each call names a new folder.
struct AiWorkFolder {
  std::filesystem::path root;
  std::filesystem::path frames;
  std::filesystem::path frames_up;
  std::filesystem::path audio;

  static AiWorkFolder for_source(const std::filesystem::path& dest_folder,
                                 const std::filesystem::path& source);
  // The folders and files of a work folder at `root`.
  static AiWorkFolder at(const std::filesystem::path& root);
  // frames/"frame_%08d.png" and frames_up/"frame_%08d.png": ffmpeg's numbered image patterns.
  std::filesystem::path frame_pattern() const;
  std::filesystem::path upscaled_frame_pattern() const;
};

inline constexpr const char* AI_FRAME_PATTERN = "frame_%08d.png";

// The "-vf" text of the frame extraction: the rotation filter of rotation_handling_for (a source
// without a display matrix), then the pre-filter, joined by ","; empty when there is neither.
std::string ai_extraction_filters(const ProbeRecord& probe_record,
                                  const std::optional<std::string>& prefilter);

// ffmpeg, "-y", the plan's trim arguments, "-noautorotate" unless ffmpeg applies the source's
// display matrix itself, "-i", source, ["-vf", filters], the frame pattern.
std::vector<std::string> ai_frame_extraction_command(const std::filesystem::path& ffmpeg,
                                                     const std::string& source,
                                                     const EncodePlan& plan,
                                                     const ProbeRecord& probe_record,
                                                     const std::optional<std::string>& prefilter,
                                                     const AiWorkFolder& work);

// ffmpeg, "-y", the same trim arguments, "-i", source, "-vn", "-c:a", "copy", audio.mka.
std::vector<std::string> ai_audio_extraction_command(const std::filesystem::path& ffmpeg,
                                                     const std::string& source,
                                                     const EncodePlan& plan,
                                                     const AiWorkFolder& work);

// The engine, "-i", frames, "-o", frames_up, "-s", scale, "-n", model name.
std::vector<std::string> ai_engine_command(const std::filesystem::path& engine,
                                           const AiWorkFolder& work, const AiModel& model);

// The probe record rate control sees: a copy of the source's, whose sizes (coded and display) are
// multiplied by the scale when the resolution is "Original", since the frames are that large.
ProbeRecord ai_rate_probe(const ProbeRecord& probe_record, const std::string& resolution,
                          int scale);

struct AiFinalEncodeInputs {
  std::filesystem::path ffmpeg;
  AiWorkFolder work;
  std::string image_rate;  // ai_image_sequence_rate
  bool with_audio = true;  // audio.mka exists and goes into the output
  ProbeRecord probe;       // the source's record
  ProbeRecord rate_probe;  // ai_rate_probe
  int ai_scale = 1;         // how many times the frames were upscaled
  std::string source_name;  // the source's path, for status lines
  std::string encoder = "libx265";
  std::string speed = "fast";
  std::string crf = "22";
  std::string resolution = "Original";
  std::string framerate = "Original";
  EncodePlan plan;
  std::string output_extension = "mp4";
  // Subtitle files to add as tracks ("embed") and the filter burning subtitles ("burn"), as the
  // encode job prepared them.
  std::vector<SidecarSubtitle> subtitle_files;
  std::string burn_filter;
  std::filesystem::path written_file;  // what ffmpeg writes (the hidden partial output)
};

// ffmpeg, "-y", "-framerate", rate, "-i", the upscaled frames; with audio "-i", audio.mka; "-i" for
// each subtitle file; "-map", "0:v:0", with audio "-map", "1:a:0", and a map for each subtitle
// file; the video codec arguments for the rate probe; "-vf" with "scale=WxH" when the resolution is
// not "Original" or the orientation is not "Auto" (the size from the source's own record), or
// "scale=WxH,setsar=N/D" when the upscaled frames have a side the encoder cannot take
// (planned_ai_picture_size, with its status line), and the burn filter after it; with audio "-c:a",
// `audio_codec`, "-b:a", `audio_bitrate`,
// "-ar", `sample_rate`, "-ac" when `channels` names a count, "-af" with "loudnorm" and/or
// "volume=V" when asked, else "-an"; "-r" when the frame rate is not "Original"; "-sn" for
// `subtitle_mode` "remove", else the subtitle codec and the tracks' languages, titles and
// dispositions when files are embedded; the recording's dates, place and device
// (recording_tag_args); the written file.
// A copied audio stream cannot be re-encoded or filtered, so with `audio_codec` "copy" the audio
// arguments are "-c:a", "copy" alone, as on the software path, and when channel, normalisation or
// volume choices are thereby ignored the command brings the status line that says so.
EncodeCommand ai_final_encode_command(const AiFinalEncodeInputs& inputs);

}  // namespace trevana
