/*
 * Builds the argument lists, program first, for the external tools that extract, convert, inject,
 * remux, date and verify dynamic HDR streams. Nothing is run here: the functions only turn paths
 * and values into text. The file one list writes is the input of a later one, from the raw HEVC
 * extracts through the tagged stream to the container. The verify lists read standard input,
 * matching the standard output that stream_extract_command writes to. The frame rate and the Dolby
 * Vision mode are derived from the probe at the end.
 */
#include "hdr/hdr_command_lines.h"

#include <charconv>

#include "app/text_util.h"
#include "policy/record_values.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

std::string arg(const fs::path& path) { return path_to_utf8(path); }

}  // namespace

HdrCommand hevc_extract_command(const fs::path& ffmpeg, const fs::path& input,
                                const fs::path& output) {
  // The stream is copied, not re-encoded. The bitstream filter replaces the length prefixes used
  // in MP4 and Matroska with start codes, which a raw HEVC file needs.
  return {arg(ffmpeg), "-y",    "-v",       "error", "-i",     arg(input),
          "-map",      "0:v:0", "-c:v",     "copy",  "-bsf:v", "hevc_mp4toannexb",
          "-f",        "hevc",  arg(output)};
}

HdrCommand hdr10plus_extract_command(const fs::path& tool, const fs::path& source_hevc,
                                     const fs::path& json) {
  return {arg(tool), "extract", arg(source_hevc), "-o", arg(json)};
}

HdrCommand hdr10plus_inject_command(const fs::path& tool, const fs::path& base_hevc,
                                    const fs::path& json, const fs::path& tagged_hevc) {
  return {arg(tool), "inject", "-i", arg(base_hevc), "-j", arg(json), "-o", arg(tagged_hevc)};
}

HdrCommand dovi_convert_command(const fs::path& tool, const std::string& mode,
                                const fs::path& source_hevc, const fs::path& converted_hevc) {
  // "-m" is an option of the program and so precedes the subcommand; "-d" belongs to convert and
  // discards the enhancement layer.
  return {arg(tool),           "-m", mode, "convert", "-i", arg(source_hevc), "-o",
          arg(converted_hevc), "-d"};
}

HdrCommand dovi_extract_rpu_command(const fs::path& tool, const fs::path& converted_hevc,
                                    const fs::path& rpu) {
  return {arg(tool), "extract-rpu", "-i", arg(converted_hevc), "-o", arg(rpu)};
}

HdrCommand dovi_inject_rpu_command(const fs::path& tool, const fs::path& base_hevc,
                                   const fs::path& rpu, const fs::path& tagged_hevc) {
  return {arg(tool), "inject-rpu", "-i", arg(base_hevc), "-r", arg(rpu), "-o", arg(tagged_hevc)};
}

HdrCommand mkv_remux_command(const fs::path& mkvmerge, const fs::path& output,
                             const std::string& fps, const fs::path& tagged_hevc,
                             const fs::path& base_output) {
  // mkvmerge applies options to the input file that follows them: the duration is for track 0 of
  // the tagged stream, and "--no-video" keeps the base file's own video out.
  return {arg(mkvmerge),    "-o",         arg(output),     "--default-duration", "0:" + fps + "fps",
          arg(tagged_hevc), "--no-video", arg(base_output)};
}

HdrCommand timed_video_command(const fs::path& mkvmerge, const fs::path& output,
                               const std::string& fps, const fs::path& tagged_hevc) {
  return {arg(mkvmerge),   "-o", arg(output), "--default-duration", "0:" + fps + "fps",
          arg(tagged_hevc)};
}

HdrCommand mp4_remux_command(const fs::path& ffmpeg, const fs::path& timed_video,
                             const fs::path& base_output, const fs::path& output,
                             const std::vector<std::string>& metadata_args) {
  // Input 0 supplies the video, input 1 everything else. The "?" makes audio and subtitles
  // optional, so a silent base file does not fail. "-strict unofficial" lets the MP4 muxer write
  // the Dolby Vision configuration.
  HdrCommand command = {arg(ffmpeg),
                        "-y",
                        "-v",
                        "error",
                        "-i",
                        arg(timed_video),
                        "-i",
                        arg(base_output),
                        "-map",
                        "0:v:0",
                        "-map",
                        "1:a?",
                        "-map",
                        "1:s?",
                        "-map_metadata",
                        "1",
                        "-map_chapters",
                        "1",
                        "-c",
                        "copy",
                        "-tag:v",
                        "hvc1",
                        "-strict",
                        "unofficial"};
  // ffmpeg options apply to the next file named, so these must come before the output path.
  command.insert(command.end(), metadata_args.begin(), metadata_args.end());
  command.push_back(arg(output));
  return command;
}

HdrCommand mkv_date_command(const fs::path& mkvpropedit, const fs::path& output,
                            const std::string& date) {
  return {arg(mkvpropedit), arg(output), "--edit", "info", "--set", "date=" + date};
}

HdrCommand stream_extract_command(const fs::path& ffmpeg, const fs::path& final_output) {
  // With a pipe there is no file extension to choose a format from, so "-f hevc" is required.
  return {arg(ffmpeg), "-v",    "error", "-i",     arg(final_output),  "-map",
          "0:v:0",     "-c:v",  "copy",  "-bsf:v", "hevc_mp4toannexb", "-f",
          "hevc",      "pipe:1"};
}

HdrCommand hdr10plus_verify_command(const fs::path& tool, const fs::path& output) {
  return {arg(tool), "--verify", "extract", "-", "-o", arg(output)};
}

HdrCommand dovi_verify_command(const fs::path& tool, const fs::path& output) {
  // "-l 1" stops after one picture, which is enough to show whether an RPU is present.
  return {arg(tool), "extract-rpu", "-i", "-", "-o", arg(output), "-l", "1"};
}

// A rate of 0, a negative one or NaN fails the comparison and gives 30.
double dynamic_hdr_output_fps(const ProbeRecord& probe) { return probe.fps > 0 ? probe.fps : 30.0; }

std::string dynamic_hdr_fps_text(double fps) {
  // to_chars, unlike printf, ignores the locale: a decimal comma would break both commands.
  char text[64];
  // Eight significant digits: 24000/1001 becomes "23.976024" and 25.0 becomes "25".
  const auto end = std::to_chars(text, text + sizeof text, fps, std::chars_format::general, 8).ptr;
  return std::string(text, end);
}

std::string dovi_conversion_mode(const ProbeRecord& probe) {
  // A missing profile counts as 0 and gets mode 2. Fractions are cut off, so 7.6 is 7 and also
  // gets mode 2; only 5 selects mode 3, dovi_tool's conversion of profile 5 to 8.1.
  const auto profile = record_values::number_of(probe.dolby_vision_profile);
  const long long value = profile ? record_values::saturating_truncate(*profile) : 0;
  return value == 5 ? "3" : "2";
}

}  // namespace trevana
