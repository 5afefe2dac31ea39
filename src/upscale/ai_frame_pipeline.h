// The frame-based AI upscale: the encode job's AI path, from the source file to the finished
// output, through extracted frames, the AI engine and a final ffmpeg encode.
//
// Files: everything intermediate lives in a work folder of the program's own beside the output
// (see AiWorkFolder: a hidden name with this program's process id and a random part, created new
// by each run, so an interrupted earlier run's frames never end up in the output and no folder of
// the user's is ever used). It is removed with everything in it when the stage ends by any path;
// one left by a killed program is removed at the next start (remove_stale_hidden_files). The final
// encode writes a hidden partial file beside the output, renamed to the output name only after
// ffmpeg succeeded; a failure or a stop leaves no output.
//
// Run flags: a force stop kills whichever child is running (checked after each output line and at
// least every 200 ms while a child is quiet). A pause freezes only the final encode's ffmpeg;
// frame extraction, audio extraction and the engine go on while the queue is paused.
//
// Errors: never throws. A failure has logged a status line and returns a failed result with its
// explanation (with the failing child's last output lines); a force stop returns a stopped one.
//
// Threads: runs on the encode's worker thread and blocks it while the children run; any number of
// AI encodes may run side by side. Progress, current-file text, history and log lines go through
// ActivityLog and EncodeProgress, which hand them to the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_job.h"

namespace trevana {

class ActivityLog;
class AiEngineInstaller;
class EncodeProgress;
class MediaProber;
struct RunFlags;

struct AiFramePipelineDependencies {
  ActivityLog& logs;
  MediaProber& prober;  // the source duration for progress
  EncodeProgress& progress;
  const RunFlags& flags;
  const AiEngineInstaller& engines;  // where the engine executable is
  std::filesystem::path ffmpeg_path;
  OutputReservations& reservations;         // work folders in use
  TemporaryOutputs* temporaries = nullptr;  // hidden partial outputs, removed at program exit
};

class AiFramePipeline {
 public:
  explicit AiFramePipeline(AiFramePipelineDependencies deps);

  // Encodes `request.src_path` into `request.output_file` through the AI engine: an encoded result
  // with the finished output path, a failed or a stopped one (see the file comment). The caller
  // has made sure that the engine is installed and that the output does not exist.
  EncodeResult ai_upscale_and_encode_via_frames(const AiUpscaleRequest& request);

 private:
  struct Run;
  struct ChildOutcome;
  // The steps of one run in order; each step's result ends the run when it gives one.
  EncodeResult run_steps(const AiUpscaleRequest& request, Run& run);
  // Runs one child to its end, honouring a force stop always and a pause only when asked.
  ChildOutcome run_child(const std::vector<std::string>& argv, bool honour_pause,
                         const std::string& force_stop_line,
                         const std::function<void(const std::string&)>& on_line);
  std::optional<EncodeResult> create_work_folder(Run& run);
  std::optional<EncodeResult> extract_frames(const AiUpscaleRequest& request, Run& run);
  std::optional<EncodeResult> extract_audio(const AiUpscaleRequest& request, Run& run);
  std::optional<EncodeResult> upscale_frames(const AiUpscaleRequest& request, Run& run);
  // The final encode from the upscaled frames into a hidden partial file, renamed to the output.
  EncodeResult encode_upscaled_frames(const AiUpscaleRequest& request, Run& run);

  AiFramePipelineDependencies deps_;
};

}  // namespace trevana
