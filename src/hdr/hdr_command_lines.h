// The argument lists (program first) of every outside command of the dynamic-HDR post-processing,
// and the small values they are built from. Pure functions: safe on any thread.
//
// Paths are passed as single arguments, never through a shell, so no character of a file name can
// change what runs.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "policy/probe_record.h"

namespace trevana {

using HdrCommand = std::vector<std::string>;

// ffmpeg: the first video stream of a file as an Annex B HEVC elementary stream.
HdrCommand hevc_extract_command(const std::filesystem::path& ffmpeg,
                                const std::filesystem::path& input,
                                const std::filesystem::path& output);

HdrCommand hdr10plus_extract_command(const std::filesystem::path& tool,
                                     const std::filesystem::path& source_hevc,
                                     const std::filesystem::path& json);
HdrCommand hdr10plus_inject_command(const std::filesystem::path& tool,
                                    const std::filesystem::path& base_hevc,
                                    const std::filesystem::path& json,
                                    const std::filesystem::path& tagged_hevc);

HdrCommand dovi_convert_command(const std::filesystem::path& tool, const std::string& mode,
                                const std::filesystem::path& source_hevc,
                                const std::filesystem::path& converted_hevc);
HdrCommand dovi_extract_rpu_command(const std::filesystem::path& tool,
                                    const std::filesystem::path& converted_hevc,
                                    const std::filesystem::path& rpu);
HdrCommand dovi_inject_rpu_command(const std::filesystem::path& tool,
                                   const std::filesystem::path& base_hevc,
                                   const std::filesystem::path& rpu,
                                   const std::filesystem::path& tagged_hevc);

// mkvmerge: the tagged video stream at `fps` with every non-video track, the chapters and the
// tags of the base output (the Matroska output).
HdrCommand mkv_remux_command(const std::filesystem::path& mkvmerge,
                             const std::filesystem::path& output, const std::string& fps,
                             const std::filesystem::path& tagged_hevc,
                             const std::filesystem::path& base_output);

// mkvmerge: the tagged video stream alone in Matroska at `fps`. A bare elementary stream has no
// presentation times, and ffmpeg cannot derive them for HEVC with B-frames (it keeps the decode
// order as presentation order and pictures get lost); mkvmerge derives them from the picture
// order, so MP4 and MOV outputs take their video from this file.
HdrCommand timed_video_command(const std::filesystem::path& mkvmerge,
                               const std::filesystem::path& output, const std::string& fps,
                               const std::filesystem::path& tagged_hevc);

// ffmpeg: the MP4/MOV output from the timed tagged video plus the optional audio and subtitles,
// the global metadata and the chapters of the base output, every stream copied, video tagged
// "hvc1", with `metadata_args` (the recording's dates, place and device, which the MP4/MOV muxers
// keep only when told) before the output.
HdrCommand mp4_remux_command(const std::filesystem::path& ffmpeg,
                             const std::filesystem::path& timed_video,
                             const std::filesystem::path& base_output,
                             const std::filesystem::path& output,
                             const std::vector<std::string>& metadata_args = {});

// mkvpropedit: sets the Matroska file's date (which mkvmerge sets to the time of writing) to a UTC
// date of the form "2021-07-04T15:30:00Z".
HdrCommand mkv_date_command(const std::filesystem::path& mkvpropedit,
                            const std::filesystem::path& output, const std::string& date);

// ffmpeg: the video stream of the final output as Annex B on standard output (no "-y": it writes
// no file).
HdrCommand stream_extract_command(const std::filesystem::path& ffmpeg,
                                  const std::filesystem::path& final_output);
// The checkers that read that stream from standard input and write `output`.
HdrCommand hdr10plus_verify_command(const std::filesystem::path& tool,
                                    const std::filesystem::path& output);
HdrCommand dovi_verify_command(const std::filesystem::path& tool,
                               const std::filesystem::path& output);

// The output frame rate: the probe record's fps, or 30 when it is unknown.
double dynamic_hdr_output_fps(const ProbeRecord& probe);
// A rate in shortest general form with at most 8 significant digits: 24000/1001 gives
// "23.976024", 25.0 gives "25".
std::string dynamic_hdr_fps_text(double fps);
// The dovi_tool conversion mode to profile 8.1: "3" for a profile 5 source (absent counts as 0),
// "2" for every other profile.
std::string dovi_conversion_mode(const ProbeRecord& probe);

}  // namespace trevana
