// AppCore: the toolkit-free composition root. It owns every component of the core (settings, queue,
// progress registry, prober, encode engine, ...) and wires them in the program's start-up order.
// The window (`TrevanaWindow`) and the command-line front end each own one AppCore and add their
// own views. It is the one file of app/ that depends on the layers above it: it only builds and
// connects them; the behaviour lives in the components.
//
// Construct on the UI thread (the thread that then drains `ui`). Throws StartupError when the
// program cannot run (no usable ffprobe). Destruction (or `shutdown`) kills the ffmpeg children
// still running and removes their hidden temporary outputs.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/activity_log.h"
#include "app/installation_kind.h"
#include "app/trash.h"
#include "app/ui_tasks.h"
#include "engine/encode_job.h"
#include "engine/encoder_presets.h"
#include "engine/media_probe.h"
#include "engine/output_paths.h"
#include "engine/probe_prefetch.h"
#include "engine/run_context.h"
#include "engine/queue_statistics.h"
#include "engine/run_flags.h"
#include "engine/sdr_expansion.h"
#include "engine/settings.h"
#include "engine/source_cleanup.h"
#include "hdr/dynamic_hdr_postprocessor.h"
#include "queue/duration_scan.h"
#include "queue/history.h"
#include "queue/item_pipeline.h"
#include "queue/progress_registry.h"
#include "queue/queue_model.h"
#include "queue/queue_operations.h"
#include "queue/queue_runner.h"
#include "queue/queue_state_file.h"
#include "upscale/ai_engine_install.h"
#include "upscale/ai_frame_pipeline.h"
#include "views/encoder_support.h"
#include "views/preview_source.h"
#include "views/settings_file.h"
#include "views/settings_web.h"

namespace trevana {

class Host;

class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppCore {
 public:
  struct Options {
    std::filesystem::path base_dir;  // empty: the folder of the running executable
    // Start-up network work of the window program: the version check (which decides `offline`)
    // and the foreground usage ping. Off for the command-line front end and tests: no request is
    // made, `offline` is true and `latest_version` is "Unavailable (offline)".
    bool contact_vendor = false;
  };

  AppCore(Host& host, Options options);
  explicit AppCore(Host& host) : AppCore(host, Options{}) {}
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // Ends running encodes (their children are killed) and removes their hidden temporary outputs.
  // Idempotent.
  void shutdown();

  Host& host;
  UiTaskQueue ui;
  ActivityLog logs;

  bool offline = false;
  std::string latest_version;
  std::filesystem::path base_dir;
  std::filesystem::path ffmpeg_path;
  std::filesystem::path ffprobe_path;
  std::string VERSION;
  // Self-contained, or installed by the system's package manager (which then owns its updates).
  InstallationKind installation = InstallationKind::self_contained;
  // Where the theme files and "ai_engines" live: the installation folder, or the per-user
  // configuration folder for a package-managed installation (app/installation_kind.h).
  std::filesystem::path data_dir;
  std::filesystem::path config_path;       // saved theme name, in `data_dir`
  std::filesystem::path queue_state_path;  // in the per-user configuration folder

  Settings settings;
  RunFlags flags;
  QueueStatistics statistics;
  QueueManager queue;
  // What the workers of a run read instead of the settings: pushed by the runner on the UI thread
  // at Start and on every setting change (engine/run_context.h).
  RunContextStore run_context;

  // Built once the paths are known.
  std::unique_ptr<ProgressRegistry> progress;
  std::unique_ptr<MediaProber> prober;
  // Sources probed ahead during a queue run; outlives the engine and the runner that use it.
  std::unique_ptr<ProbePrefetch> probe_prefetch;
  std::unique_ptr<EncoderPresets> encoder_presets;
  std::unique_ptr<SdrExpansionProbe> sdr_expansion;
  OutputReservations reservations;
  TemporaryOutputs temporaries;
  std::unique_ptr<EncodeEngine> engine;
  std::unique_ptr<AiEngineInstaller> ai_engine;  // engines under base_dir/ai_engines
  // The encode job's AI path: frames through the AI engine and a final encode.
  std::unique_ptr<AiFramePipeline> ai_pipeline;
  // Carries HDR10+ / Dolby Vision metadata into dynamic-HDR encodes (tools in base_dir/hdr_tools).
  std::unique_ptr<DynamicHdrPostProcessor> dynamic_hdr;

  // The queue's persistence and its views: the state file at `queue_state_path` (it follows the
  // queue's change events), history and statistics, and the duration scan after a restore. A view
  // of the queue list follows the change events itself (QueueChangeFeed).
  std::unique_ptr<QueueStateFile> state_file;
  std::unique_ptr<HistoryStats> history;
  std::unique_ptr<DurationScan> duration_scan;
  // The user's queue operations and the runner behind Start, Pause and the stops. The front end
  // attaches the runner's setting handler after the restore (runner->attach_settings_handlers).
  std::unique_ptr<QueueOperations> operations;
  // The system's trash, and what moves sources into it after verified outputs.
  std::unique_ptr<Trash> trash;
  std::unique_ptr<SourceCleanup> source_cleanup;
  // One item encoded and settled (checks, verification, proof, clean-up): the runner's workers
  // and `trevana-cli encode` both go through it.
  std::unique_ptr<ItemPipeline> item_pipeline;
  std::unique_ptr<QueueRunner> runner;

  // How the settings react to each other, and what the controls show besides them. The window and
  // trevana-cli both drive this one web, so the same choices give the same plan in both.
  // `preview_source` is the source the quality and audio presets are evaluated against (the
  // window gives it the queue selection; the command line a file or the substitute).
  std::unique_ptr<PreviewSource> preview_source;
  std::unique_ptr<SettingsWeb> settings_web;
  // The window's remembered settings (remember_settings); none for the command line, which starts
  // from the defaults so that a script gives the same plan on every machine.
  std::unique_ptr<SettingsFile> settings_file;
  // The start-up encoder check on its own thread (start_settings); its report reaches the web.
  std::unique_ptr<EncoderSupportCheck> encoder_check;

  // Restores the queue from the state file (history and statistics, duration scan; the list's
  // views hear of it as one reset change). Call
  // once, on the UI thread, after the host's views exist and before the settings watchers are
  // attached, so restoring Default Output and the concurrency limit triggers no handler. Then
  // removes what runs killed with an earlier program left beside the outputs of queued items.
  void restore_queue();

  // The window's settings as they were left: reads the settings file of the configuration folder
  // (problems reach the status log) and from then on writes it whenever a remembered setting
  // changes. Call once, on the UI thread, before start_settings, so that restored values are not
  // taken for the user's edits.
  void remember_settings();

  // The settings' start-up: the web's handlers are attached (and, once the queue was restored, the
  // concurrency handler, which saves the state file), then the web's start-up sequence runs; with
  // `check_encoders` the encoder check starts on its own thread, so the window is not held up by
  // its trial encodes. Call once, on the UI thread, after restore_queue (or without it, for work
  // that does not touch the saved queue: then no handler ever saves it).
  void start_settings(bool check_encoders = true);

  void log(std::string_view message) { logs.log(message); }
  void debug(std::string_view message) { logs.debug(message); }

 private:
  bool shut_down_ = false;
  bool queue_restored_ = false;
};

}  // namespace trevana
