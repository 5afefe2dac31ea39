// The ffmpeg command of one encode on the software or the CUDA path, built from the decisions the
// encode job has made (encoder, speed, audio policy, paths ...).
//
// Pure: the builder reads only its inputs. It runs nothing and logs nothing; the status lines the
// command step owes the user come back with the command, for the job to write.
//
// The argument list, in order: ffmpeg, "-y", "-progress", "pipe:1", "-nostats"; the Vulkan device
// for the SDR expansion; trim ("-ss"/"-to"); "-noautorotate" (left out where ffmpeg's automatic
// rotation applies the source's display matrix, see rotation_handling_for); CUDA decoding; "-i"
// source; the subtitle files to embed ("-i" each); stream mapping; video codec arguments; audio
// arguments; "-vf" (rotation, scaling, burned subtitles, HDR expansion); the removal of the
// source's "rotate" tag from a turned output; "-r"; subtitle codec and the embedded tracks'
// languages, titles and dispositions; attachment codec; the recording's dates, place and device
// (recording_tag_args); the file ffmpeg writes.
#pragma once

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encode_plan.h"
#include "engine/sdr_expansion.h"
#include "engine/sidecar_subtitles.h"
#include "policy/probe_record.h"

namespace trevana {

// Audio codecs that may be copied into the output container: "mp4" and "mov" take the first set,
// every other container (compared exactly, case-sensitive) the second.
inline constexpr std::array<std::string_view, 3> MP4_COMPATIBLE_AUDIO_CODECS = {"aac", "mp3",
                                                                                "alac"};
inline constexpr std::array<std::string_view, 7> COMPATIBLE_AUDIO_CODECS = {
    "aac", "ac3", "mp3", "eac3", "flac", "opus", "vorbis"};

std::span<const std::string_view> compatible_audio_codecs(std::string_view output_extension);
// True when the codec name, lower-cased, is in the output's compatible set.
bool is_compatible_audio_codec(std::string_view codec_name, std::string_view output_extension);

// A volume as the shortest decimal text of the number, always with a fractional part
// (0.25 -> "0.25", 2 -> "2.0").
std::string format_volume(double volume);

struct EncodeCommandInputs {
  std::filesystem::path ffmpeg;
  std::filesystem::path source;
  ProbeRecord probe;  // probe record of the source
  // The job's plan. Its cuda_pipeline and encoder are set from the fields below before it is read.
  EncodePlan plan;
  bool cuda_pipeline = false;

  // Video, after the encoder decisions.
  std::string encoder = "libx265";
  std::string speed = "fast";
  std::string crf = "22";
  std::string resolution = "Original";
  std::string framerate = "Original";
  std::string subtitle_mode = "none";
  std::string output_extension = "mp4";  // exact: "mp4", "mov", "mkv" get their own rules

  bool audio_only = false;
  bool remove_audio = false;
  bool sdr_expansion = false;  // SDR-to-HDR10 expansion applies to this source
  SdrExpansionForm sdr_expansion_form = SdrExpansionForm::SoftwareFrames;  // for this ffmpeg

  // Audio, after the audio policy.
  std::string audio_codec = "aac";
  std::string audio_channels = "2";  // channel choice: "Original", "1", "2", "5.1"
  std::string audio_bitrate = "192k";
  std::string sample_rate = "48000";
  bool normalize_audio = false;
  double volume = 1.0;
  std::string audio_policy = "Custom";  // internal value: Preserve, Compatible, Compact, Custom

  // Subtitle files of the modes "embed" (tracks added after the source's own) and "burn" (the
  // filter drawing them, see burn_subtitles_filter), as prepared by the job (subtitle_job.h).
  std::vector<SidecarSubtitle> subtitle_files;
  std::string burn_filter;

  // The file ffmpeg writes (the output, or the dynamic HDR base file).
  std::filesystem::path written_file;
};

struct EncodeCommand {
  std::vector<std::string> args;       // program first
  std::vector<std::string> log_lines;  // status lines of the command step, in order
};

// Builds the command. Status lines: "🎧 Audio-only mode: copying video and all non-audio streams
// from {file}.", "🎧 Preserving ambiguous 6-channel audio as standard 5.1 for {file}.",
// "ℹ️ Audio codec is Copy; channel, normalization, and volume settings are ignored.", and the
// line of a size made even for the encoder (even_size_status_line). The video is scaled to the
// planned_picture_size on both paths (scale_cuda on the CUDA path).
EncodeCommand build_encode_command(const EncodeCommandInputs& inputs);

}  // namespace trevana
