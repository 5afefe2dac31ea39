// The subtitle files of one encode in the modes "embed" and "burn", made ready for its ffmpeg
// command.
//
// The job takes the files of planned_subtitle_files and makes each one something ffmpeg reads
// right: a file that is not UTF-8 is converted, and for an embedded file of a trimmed encode the
// cues are moved to the trimmed time line (see subtitle_retiming.h). Either way the result is a
// copy in the encode's own hidden workspace beside the output (hidden_subtitle_folder, removed when
// the job ends, and by a later run when this one was killed). The plan's sanitize_subtitles reads
// a file whose name has other characters from such a copy under its sanitised name. The user's
// files are never rewritten, renamed or moved. A file ffprobe finds
// no subtitles in is left out with a status line, as are embedded files in a container that holds
// no text subtitles; the encode goes on without them.
//
// Runs on the encode's worker thread (it logs through the ActivityLog). A dry run (the command
// preview) creates, renames and writes nothing but returns the same paths and lines.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_plan.h"
#include "engine/sidecar_subtitles.h"
#include "policy/probe_record.h"

namespace trevana {

class ActivityLog;
class TemporaryOutputs;

// The workspace folder while an encode uses it: registered for removal at exit, removed with its
// content when the guard goes.
class SubtitleWorkspace {
 public:
  SubtitleWorkspace() = default;
  SubtitleWorkspace(TemporaryOutputs* registry, std::filesystem::path folder);
  SubtitleWorkspace(SubtitleWorkspace&& other) noexcept { *this = std::move(other); }
  SubtitleWorkspace& operator=(SubtitleWorkspace&& other) noexcept;
  ~SubtitleWorkspace();

 private:
  void remove();
  TemporaryOutputs* registry_ = nullptr;
  std::filesystem::path folder_;
};

struct SubtitleJobInputs {
  std::filesystem::path source;
  ProbeRecord probe;  // the source's probe record (its subtitle_streams)
  EncodePlan plan;
  std::string output_extension;
  std::filesystem::path output_file;
  std::filesystem::path ffprobe;
  bool dry_run = false;
};

struct SubtitleJob {
  std::vector<SidecarSubtitle> embed;  // tracks to add, as ffmpeg reads them
  std::optional<BurnSource> burn;      // what to draw into the picture
  double trim_start = 0.0;             // for the burn filter
  std::vector<std::string> log_lines;  // status lines, in order
  SubtitleWorkspace workspace;         // holds the copies (empty when none was needed)
};

// Nothing to do (an empty job) for other modes and for audio-only encodes. Status lines:
//   "💬 {file}: embedding {names}." / "💬 {file}: burning {name} into the picture."
//   "ℹ️ {file}: no subtitle files beside it to embed."
//   "ℹ️ {file}: no subtitle file beside it; burning its own subtitle track {n} instead."
//   "⚠️ {file}: no subtitle file to burn; the output has no burned subtitles."
//   "⚠️ {file}: {ext} files cannot hold subtitle tracks; not embedded: {n} subtitle file(s),
//    {m} subtitle track(s) of the source." (either part alone when the other is 0)
//   "⚠️ {file}: the manual subtitle file {name} is not used: {reason}."
//   "⚠️ {file}: {name} left out: {reason}."
SubtitleJob prepare_subtitle_job(const SubtitleJobInputs& inputs, ActivityLog& log,
                                 TemporaryOutputs* temporaries);

}  // namespace trevana
