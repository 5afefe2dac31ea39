// The encode job: one source file through every decision of an encode and, unless it is skipped or
// fails early, through ffmpeg to a finished output file.
//
// `encode_one_file` runs on a queue worker thread; several run at once on different threads. It
// never throws: the result says how the job ended (EncodeOutcome) and carries a failure's
// explanation where the rules give one. Status lines go to the status log, every ffmpeg line to
// the debug log.
//
// Shared state: the progress registry (EncodeProgress), the skipped counters of QueueStatistics
// (under their lock), the run flags (read only), the output reservations and the registry of hidden
// temporary files. Live settings are read only through one plan snapshot: off the UI thread the
// live plan the UI thread pushed (engine/run_context.h), so a job never waits for the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/encode_plan.h"
#include "engine/output_paths.h"
#include "engine/output_verification.h"
#include "engine/sidecar_subtitles.h"
#include "policy/probe_record.h"

namespace trevana {

class ActivityLog;
class EncodeProgress;
class MediaProber;
class ProbePrefetch;
class RunContextStore;
class Settings;
class SdrExpansionProbe;
class UiTaskQueue;
struct QueueStatistics;
struct RunFlags;

// How an encode job ended.
enum class EncodeOutcome {
  encoded,  // the output is finished under its name
  skipped,  // the source was left alone (a skip rule, an existing output, "keep only if smaller")
  failed,   // no output; the result's failure text says why where the job could tell
  stopped,  // a force stop ended the job; no output
};

struct EncodeResult {
  EncodeOutcome outcome = EncodeOutcome::failed;
  std::optional<std::string> output_path;  // the finished output of an encoded result
  // A failed result's explanation: a sentence, or the failing tool's last output lines (the
  // queue keeps its first meaningful line and reads its markers); empty when nothing was learnt.
  std::string failure;
  // Set with a failure that another attempt cannot mend (the source is gone, or ffprobe cannot
  // read it as a video): the item fails at once instead of being retried.
  bool failure_is_final = false;
  // An encoded result also carries what the job learned, so that the checks after it need not ask
  // ffprobe again: the source's probe record (its duration included) and what the output must
  // hold.
  ProbeRecord source_record;
  std::optional<OutputExpectation> expectation;
  // The plan the output was made with (the item's plan over the live plan, as the job resolved
  // it once): what the checks after the encode and the history read. Set on encoded results.
  std::optional<EncodePlan> plan;
  // Why an encode that ran was not kept ("Kept the original: ..."): a skipped result's reason.
  std::optional<std::string> skip_reason;

  static EncodeResult encoded(std::string path) {
    EncodeResult result;
    result.outcome = EncodeOutcome::encoded;
    result.output_path = std::move(path);
    return result;
  }
  static EncodeResult skipped() {
    EncodeResult result;
    result.outcome = EncodeOutcome::skipped;
    return result;
  }
  static EncodeResult failed(std::string failure = {}, bool is_final = false) {
    EncodeResult result;
    result.failure = std::move(failure);
    result.failure_is_final = is_final;
    return result;
  }
  static EncodeResult stopped() {
    EncodeResult result;
    result.outcome = EncodeOutcome::stopped;
    return result;
  }
  bool is_encoded() const { return outcome == EncodeOutcome::encoded; }
  bool is_skipped() const { return outcome == EncodeOutcome::skipped; }
};

// What the frame-based AI path receives from the job.
struct AiUpscaleRequest {
  std::string src_path;
  std::filesystem::path dest_folder;
  std::filesystem::path output_file;
  std::string encoder;
  std::string speed;
  std::string crf;  // as text
  std::string resolution;
  std::string framerate;
  ProbeRecord probe;
  long long source_size = 0;
  EncodePlan plan;
  // The subtitle files to add as tracks, and the filter burning subtitles into the upscaled
  // frames, as prepared for the software path (see subtitle_job.h).
  std::vector<SidecarSubtitle> subtitle_files;
  std::string burn_filter;
};

// What the dynamic-HDR post-processing receives: the base file ffmpeg wrote and the output to make.
struct DynamicHdrRequest {
  std::filesystem::path base_file;
  std::filesystem::path output_file;
  std::string src_path;
  ProbeRecord probe;
  std::string hdr_mode;  // "HDR10+" or "Dolby Vision 8.1"
  EncodePlan plan;
};

// Stages provided by other components. An absent stage counts as unavailable.
struct EncodeStages {
  std::function<bool(const std::string& engine_name)> ensure_ai_engine;
  // Encodes the whole file: encoded with the finished output path, failed with its failure text,
  // or stopped.
  std::function<EncodeResult(const AiUpscaleRequest&)> ai_upscale_and_encode_via_frames;
  // Nothing when the output file is complete; otherwise it has logged, and returns the failure
  // text.
  std::function<std::optional<std::string>(const DynamicHdrRequest&)> postprocess_dynamic_hdr;
};

struct EncodeEngineDependencies {
  UiTaskQueue& ui;
  ActivityLog& logs;
  const Settings& settings;
  MediaProber& prober;
  EncodeProgress& progress;
  const RunFlags& flags;
  QueueStatistics& statistics;
  OutputReservations& reservations;
  TemporaryOutputs& temporaries;
  SdrExpansionProbe& sdr_expansion;
  std::filesystem::path ffmpeg_path;
  // Source probes taken ahead by the queue run (none: every job probes its source itself).
  ProbePrefetch* prefetch = nullptr;
  // The live plan pushed by the UI thread, read by jobs off the UI thread (none: they wait for a
  // snapshot on the UI thread).
  const RunContextStore* run_context = nullptr;
};

// Everything decided for one source before ffmpeg runs (see EncodeEngine::plan_encode).
struct PlannedEncode {
  std::optional<EncodeResult> finished;  // set when the job ended before building a command
  std::vector<std::string> command;      // the ffmpeg argument list, program first
  std::vector<std::string> log_lines;    // status lines the command step writes
  std::filesystem::path output_file;
  std::filesystem::path written_file;  // what ffmpeg writes (hidden partial or HDR base file)
  bool dynamic_hdr = false;
  bool ai_path = false;
  EncodePlan plan;  // the plan the command was built from (the attempt's own values set)
  ProbeRecord probe;
  OutputExpectation expectation;  // what the finished output must hold
  long long source_size = 0;      // bytes, as the job started
  // "Keep only if smaller": the saving in percent the output must reach; nothing when the plan
  // does not ask for it or it does not apply (audio-only, a trim).
  std::optional<double> min_saving_percent;
};

class EncodeEngine {
 public:
  explicit EncodeEngine(EncodeEngineDependencies deps, EncodeStages stages = {});

  void set_stages(EncodeStages stages) { stages_ = std::move(stages); }

  // Encodes with `attempt` over the live plan (none: the live plan; see resolve_plan_for_run).
  EncodeResult encode_one_file(const std::string& src_path, const std::string& destination_base,
                               const AttemptPlan* attempt = nullptr);

  // Runs every decision for a source without side effects (no waiting, no folders created, no
  // files removed, no counters changed) and returns the ffmpeg command the job would run, with the
  // output file in place of the hidden file the real run writes first.
  PlannedEncode preview_command(const std::string& src_path, const std::string& destination_base,
                                const AttemptPlan* attempt = nullptr);

 private:
  struct Job;
  EncodeResult run_job(const std::string& src_path, const std::string& destination_base,
                       const AttemptPlan* attempt);
  PlannedEncode plan_encode(Job& job, const std::string& src_path,
                            const std::string& destination_base, const AttemptPlan* attempt);
  EncodeResult run_ffmpeg(Job& job, PlannedEncode& planned, const std::string& src_path,
                          const std::string& destination_base);
  bool wait_for_gate(Job& job, const std::string& file_name, long long delay_seconds);
  // Gives an encoded output the source's modification and access times when the plan's
  // keep_file_dates (default on) asks for it; a failure is a status line, never a failed encode.
  // The access time is the source's as it stands after the encode (reading a file moves it on
  // most file systems).
  void keep_file_dates(const PlannedEncode& planned, const std::string& src_path,
                       const EncodeResult& result);
  // Counts a source the job leaves alone in the skip statistics and the history text.
  void count_skip(const std::string& file_name, long long source_size);
  // "Keep only if smaller" after the encode: nothing when `file` (the finished output, or the
  // hidden file it will become) is small enough; otherwise `file` is removed and the result is a
  // skip with its reason.
  std::optional<EncodeResult> keep_original_if_larger(const PlannedEncode& planned,
                                                      const std::filesystem::path& file,
                                                      const std::string& file_name);

  EncodeEngineDependencies deps_;
  EncodeStages stages_;
};

}  // namespace trevana
