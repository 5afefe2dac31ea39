// Dynamic HDR post-processing: carries a source's own HDR10+ or Dolby Vision metadata over to a
// finished HEVC encode (the hidden base file the encode job wrote) and produces the final output.
//
// The stage never authors metadata: it extracts the source's per-picture metadata, injects it into
// the new video stream, remuxes that stream with the base file's audio, subtitles, chapters and
// global metadata, and verifies that the result carries the metadata. Because the metadata is
// aligned picture by picture, a trimmed encode or one with another frame rate is refused.
//
// Files: every intermediate stream lives in a private workspace folder beside the output (see
// HdrWorkspace), deleted step by step as soon as it is consumed and removed as a whole when the
// stage ends by any path. The final output is written under a hidden temporary name in the
// destination folder and renamed to the output name only once it is complete and verified, so a
// half-written or unverified file never stands under the output name. The base file is never
// touched; the encode job deletes it afterwards.
//
// Errors: a failure has logged a status line and returns its failure text (which the encode's
// result carries), and no output file exists. Unexpected errors (exceptions) propagate to
// the encode job, after the workspace and the temporary output are removed.
//
// Threads: runs on the encode's worker thread and blocks it while the tools run. Any number of
// encodes may post-process at once: nothing is shared between calls and nothing is locked. Pause
// and force stop do not reach into it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/encode_job.h"
#include "engine/recording_tags.h"
#include "hdr/hdr_command_lines.h"

namespace trevana {

class ActivityLog;
class TemporaryOutputs;

struct DynamicHdrDependencies {
  ActivityLog& logs;
  std::filesystem::path base_dir;     // installation folder: where the tools are looked up first
  std::filesystem::path ffmpeg_path;  // the installation's ffmpeg
  // Hidden files being written, so that a normal program exit removes them; may be null.
  TemporaryOutputs* temporaries = nullptr;
};

class DynamicHdrPostProcessor {
 public:
  explicit DynamicHdrPostProcessor(DynamicHdrDependencies deps);

  // Produces `request.output_file` from `request.base_file`; see the file comment. The HDR mode
  // "HDR10+" takes the HDR10+ path, any other value the Dolby Vision path. Nothing when the output
  // is complete, otherwise the failure text.
  std::optional<std::string> postprocess_dynamic_hdr(const DynamicHdrRequest& request);

  // The tool's path, or nothing when it is absent (see hdr_tool_paths.h).
  std::optional<std::filesystem::path> tool_path(std::string_view base_name) const;

  // See run_hdr_command.
  std::optional<std::string> run_command(const HdrCommand& argv, std::string_view description);

  // The first video stream of `input` as an Annex B HEVC stream in `output`; the failure text when
  // that fails.
  std::optional<std::string> extract_hevc_stream(const std::filesystem::path& input,
                                                 const std::filesystem::path& output);

  // See validate_dynamic_hdr_stream.
  std::optional<std::string> validate_stream(const std::filesystem::path& final_output,
                                             std::string_view hdr_mode,
                                             const std::filesystem::path& tool,
                                             const std::filesystem::path& workspace);

  // Deletes a regular file, ignoring every file-system error.
  static void remove_intermediate(const std::filesystem::path& path);

 private:
  // mkvmerge dates a Matroska file when it writes it: the recording's own date is set back with
  // mkvpropedit. A missing tool or a failed run is a status line; the output stays usable, and its
  // verification reports the date.
  void keep_recording_date(const std::filesystem::path& written, const RecordingTags& recording,
                           const std::filesystem::path& output_file);

  DynamicHdrDependencies deps_;
};

}  // namespace trevana
