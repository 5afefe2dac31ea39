// Pieces shared by the two halves of the encode job (decisions in encode_job.cpp, the ffmpeg run
// in encode_run.cpp). Not for use outside the job.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/encode_job.h"
#include "engine/encode_plan.h"
#include "engine/subtitle_job.h"

namespace trevana {

struct EncodeCommandInputs;

// State of one run of the job on its thread.
struct EncodeEngine::Job {
  bool dry_run = false;
  OutputReservations::Guard reservation;
  SubtitleWorkspace subtitle_workspace;  // the subtitle copies, kept until ffmpeg has ended
};

// The values the job works with: read from its plan, then changed by its decisions (the quality
// preset, the encoder that keeps an HDR signal, the audio policy).
struct WorkingValues {
  std::string encoder;
  std::string speed;
  std::string resolution;
  std::string framerate;
  std::string crf;
  long long delay = 0;
  bool remove_audio = false;
  bool audio_only = false;
  std::string audio_codec;
  std::string audio_bitrate;
  std::string sample_rate;
  std::string channels;
  bool normalize_audio = false;
  double volume = 1.0;
  std::string subtitle_mode;
  std::string upscale_mode;
  std::string upscale_ai_engine;
  bool append_folder = true;
  bool append_filename = false;
  std::string folder_suffix;
  std::string filename_suffix;
  std::string output_ext;
};


WorkingValues read_working_values(const EncodePlan& plan, const std::filesystem::path& source);

// Sets the working audio codec, channels and bitrate for the policy's internal value.
void apply_audio_policy(const std::string& policy, const ProbeRecord& probe, WorkingValues& w);

// "Keep only if smaller" of a plan: the saving in percent an output must reach (its
// `min_saving_percent`, 5 when absent, within 0..90); nothing when `keep_only_if_smaller` is off,
// in the audio-only mode, for a trimmed encode (a part is always smaller than the whole) and for a
// forced run (Force Run asks for the output whatever it weighs, as it does past the skip rules).
std::optional<double> keep_only_if_smaller(const EncodePlan& plan);

// How the encode hands the source's frames on to the output (see output_proof.h): copied in the
// audio-only mode; filled at one rate by ffmpeg for MP4 and MOV; otherwise passed on frame by
// frame. An AI or dynamic-HDR encode at a forced frame rate cannot be foretold.
void plan_frame_timing(OutputExpectation& expectation, const WorkingValues& w, bool ai_path,
                       bool dynamic_output);

EncodeCommandInputs command_inputs(const EncodeEngineDependencies& deps, const WorkingValues& w,
                                   const EncodePlan& plan, const ProbeRecord& probe,
                                   const std::string& src_path, const std::string& audio_policy,
                                   bool sdr_expansion, bool cuda,
                                   const std::filesystem::path& written_file);

}  // namespace trevana
