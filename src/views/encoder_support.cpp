/*
 * Finds out which hardware encoders an ffmpeg binary offers and whether they run on this computer.
 * The probe reads ffmpeg's own encoder list, then encodes one generated frame for each hardware
 * target it offers, and puts everything in a report without logging. A second step turns that
 * report into log lines. EncoderSupportCheck runs the probe on its own thread and posts the report
 * to the UI task queue, where logging and the apply callback happen. A shared flag tells both the
 * probe and the posted task that the owner is gone.
 */
#include "views/encoder_support.h"

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/encode_failure.h"
#include "policy/encoder_table.h"

namespace trevana {

namespace {

// ffmpeg answers both questions at once; a child that hangs must not hold the check forever.
constexpr std::chrono::seconds QUERY_TIMEOUT{30};
constexpr std::string_view VAAPI_RENDER_DEVICE = "/dev/dri/renderD128";

// Runs ffmpeg with the arguments, standard error merged. The output, or the reason it failed.
struct QueryResult {
  bool ok = false;
  std::string output;
  std::string error;
};

QueryResult run_query(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  RunOptions options;
  options.process.stderr_mode = StderrMode::Merge;
  options.timeout = timeout;
  const ProcessResult result = run_process(argv, options);
  QueryResult query;
  // Kept on failure too: explain_trial_failure looks for the cause in this text.
  query.output = result.output;
  // The order matters: a start failure or a timeout is named as such, whatever exit code the
  // result carries.
  if (!result.started) {
    query.error =
        result.start_error.empty() ? "could not start " + argv.front() : result.start_error;
  } else if (result.timed_out) {
    // The cast drops fractions, so a limit of 1500 ms reads as "1 seconds".
    query.error = "ffmpeg did not finish within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                  " seconds";
  } else if (result.exit_code != 0) {
    query.error = "ffmpeg exited with status " + std::to_string(result.exit_code);
  } else {
    query.ok = true;
  }
  return query;
}

QueryResult query_ffmpeg(const std::filesystem::path& ffmpeg_path,
                         std::initializer_list<const char*> args) {
  std::vector<std::string> argv = {path_to_utf8(ffmpeg_path)};
  for (const char* arg : args) argv.emplace_back(arg);
  return run_query(argv, QUERY_TIMEOUT);
}

bool offers(std::string_view list, std::string_view name) { return contains(list, name); }

// Holds views, not copies, so the texts must outlive it; the probe copies what it keeps into
// strings.
struct Family {
  std::string_view target;
  std::string_view missing_warning;
  std::vector<std::string_view> encoders;
};

// The Hardware Targets the check looks at, in the order of its lines.
constexpr std::pair<std::string_view, std::string_view> CHECKED_TARGETS[] = {
    {"Nvidia GPU", NVIDIA_ENCODERS_MISSING},
    {"AMD GPU", AMD_ENCODERS_MISSING},
    {"Intel GPU", INTEL_ENCODERS_MISSING}};

// Each checked target with its encoders on the system (from the encoder table).
std::vector<Family> hardware_families(OsKind os) {
  std::vector<Family> families;
  for (const auto& [target, warning] : CHECKED_TARGETS) {
    std::vector<std::string_view> encoders = encoders_of_target(target, os);
    // A target without encoders on this system is left out, so the probe can take encoders.front()
    // without a check.
    if (!encoders.empty()) families.push_back({target, warning, std::move(encoders)});
  }
  return families;
}

// The reason in plain words: what the queue would stop with, without its "The ... encoder cannot
// run here: " opening; else ffmpeg's own line.
void explain_trial_failure(HardwareAvailability& family, const QueryResult& trial) {
  family.detail = first_meaningful_error_line(trial.output);
  if (auto issue = systemic_encode_issue(trial.output)) {
    const size_t colon = issue->find(": ");
    // Skips the colon and the space: "The X encoder cannot run here: no driver" becomes "no
    // driver". A text without ": " is kept whole.
    family.reason = colon == std::string::npos ? *issue : issue->substr(colon + 2);
  } else if (!family.detail.empty()) {
    family.reason = std::move(family.detail);
    // The line now serves as the reason; an empty detail keeps the log from repeating it in
    // brackets.
    family.detail.clear();
  } else {
    family.reason = trial.error;  // it timed out, or ended without a word
  }
}

}  // namespace

std::vector<std::string> missing_encoder_warnings(std::string_view encoder_list, OsKind os) {
  std::vector<std::string> warnings;
  // Linux rules stand in for macOS here: the warnings are the same list as ever on every system.
  for (const Family& family : hardware_families(os == OsKind::Mac ? OsKind::Linux : os)) {
    // One offered encoder is enough to silence the warning for its target.
    bool offered = false;
    for (const std::string_view encoder : family.encoders)
      offered = offered || offers(encoder_list, encoder);
    if (!offered) warnings.emplace_back(family.missing_warning);
  }
  return warnings;
}

std::string hardware_target_of_encoder(std::string_view encoder) {
  return std::string(family_row_of(encoder).hardware_target);
}

// Builds a one-frame encode of a generated black picture whose result is discarded, so it needs no
// input file and leaves none behind. The "error" log level keeps the output down to the lines that
// explain a failure.
std::vector<std::string> encoder_trial_command(const std::filesystem::path& ffmpeg_path,
                                               std::string_view encoder) {
  const bool vaapi = family_row_of(encoder).needs_render_device;
  std::vector<std::string> argv = {path_to_utf8(ffmpeg_path), "-hide_banner", "-nostdin",
                                   "-loglevel", "error"};
  if (vaapi) argv.insert(argv.end(), {"-vaapi_device", std::string(VAAPI_RENDER_DEVICE)});
  argv.insert(argv.end(), {"-f", "lavfi", "-i", "color=c=black:s=256x256:r=25", "-frames:v", "1"});
  // VAAPI encoders take frames from GPU memory, so the generated frame is converted to nv12 and
  // uploaded first.
  if (vaapi) argv.insert(argv.end(), {"-vf", "format=nv12,hwupload"});
  argv.insert(argv.end(), {"-c:v", std::string(encoder), "-f", "null", "-"});
  return argv;
}

// Blocks while ffmpeg runs: two queries of up to 30 seconds each, then at most one trial per
// target. Without an encoder list it returns early with list_error set; a failed -hwaccels query
// is only recorded. A null keep_going means the probe can't be stopped early.
EncoderSupportReport probe_encoder_support(const std::filesystem::path& ffmpeg_path, OsKind os,
                                           std::chrono::milliseconds trial_timeout,
                                           const std::atomic<bool>* keep_going) {
  EncoderSupportReport report;
  const QueryResult encoders = query_ffmpeg(ffmpeg_path, {"-hide_banner", "-encoders"});
  if (!encoders.ok) {
    report.list_error = encoders.error;
    return report;
  }
  report.encoder_list = to_lower_ascii(encoders.output);
  const QueryResult hwaccels = query_ffmpeg(ffmpeg_path, {"-hide_banner", "-hwaccels"});
  if (hwaccels.ok)
    report.hwaccels = hwaccels.output;
  else
    report.hwaccels_error = hwaccels.error;

  // macOS has no family of these targets to try (VideoToolbox always works).
  for (const Family& family : hardware_families(os)) {
    HardwareAvailability found;
    found.target = std::string(family.target);
    // A default, so the entry names an encoder even when none is offered.
    found.encoder = std::string(family.encoders.front());
    for (const std::string_view encoder : family.encoders) {
      if (!offers(report.encoder_list, encoder)) continue;
      found.offered = true;
      found.encoder = std::string(encoder);
      // Only the first offered encoder, in table order, is tried; its result stands for the whole
      // target.
      break;
    }
    // Read before each trial, not during it: a running trial goes on to its end or its timeout.
    // Stopping leaves the remaining targets out of the report.
    if (keep_going && !*keep_going) break;
    if (found.offered) {
      const QueryResult trial = run_query(encoder_trial_command(ffmpeg_path, found.encoder),
                                          trial_timeout);
      found.runs = trial.ok;
      if (!trial.ok) explain_trial_failure(found, trial);
    }
    report.families.push_back(std::move(found));
  }
  return report;
}

void report_encoder_support(const EncoderSupportReport& report, ActivityLog& logs, OsKind os) {
  // With no list, every target would look missing, so nothing more is logged.
  if (report.list_error) {
    logs.log("⚠️ Could not verify encoder support: " + *report.list_error);
    return;
  }
  if (report.hwaccels)
    logs.debug("📋 FFmpeg -hwaccels:\n" + *report.hwaccels);
  else
    logs.debug("⚠️ Could not query -hwaccels: " + report.hwaccels_error);

  for (const std::string& warning : missing_encoder_warnings(report.encoder_list, os))
    logs.log(warning);
  for (const HardwareAvailability& family : report.families) {
    // Targets that aren't offered are covered by the missing-encoder warnings above.
    if (!family.offered || family.runs) continue;
    logs.log("⚠️ " + family.target + " encoding cannot run on this computer: " + family.reason +
             (family.detail.empty() ? "" : " (" + family.detail + ")") + ".");
  }

  logs.debug("📋 FFmpeg encoder list:\n" + report.encoder_list);
  logs.debug("✅ Encoder detection complete.");
}

// Does both steps on the calling thread, which waits for ffmpeg.
void check_encoder_support(const std::filesystem::path& ffmpeg_path, ActivityLog& logs, OsKind os) {
  report_encoder_support(probe_encoder_support(ffmpeg_path, os), logs, os);
}

// --- EncoderSupportCheck ---

EncoderSupportCheck::EncoderSupportCheck(UiTaskQueue& ui, ActivityLog& logs,
                                         std::filesystem::path ffmpeg_path, OsKind os, Apply apply)
    : ui_(ui), logs_(logs), ffmpeg_path_(std::move(ffmpeg_path)), os_(os), apply_(std::move(apply)) {}

// Must run on the thread that runs the posted tasks; otherwise the object could go away between a
// task's flag check and its use of members. The flag is cleared before the join so that the probe
// skips trials not yet begun.
EncoderSupportCheck::~EncoderSupportCheck() {
  *alive_ = false;
  if (thread_.joinable()) thread_.join();
}

void EncoderSupportCheck::start() {
  // The thread stays joinable after it finishes, so each object runs the check once.
  if (thread_.joinable()) return;
  // The flags are captured as shared copies because the posted task may run after this object is
  // destroyed.
  thread_ = std::thread([this, alive = alive_, applied = applied_] {
    EncoderSupportReport report =
        probe_encoder_support(ffmpeg_path_, os_, std::chrono::seconds(20), alive.get());
    if (!*alive) return;
    // Posted, never waited for: the UI thread may be waiting for this thread in the destructor.
    ui_.post([this, alive, applied, report = std::move(report)] {
      // Nothing may be reached through this before the check; a late task ends here.
      if (!*alive) return;
      report_encoder_support(report, logs_, os_);
      // Runs after the log lines are written; the applied flag is set only once it has returned.
      if (apply_) apply_(report);
      *applied = true;
    });
  });
}

}  // namespace trevana
