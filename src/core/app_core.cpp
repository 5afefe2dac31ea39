#include "core/app_core.h"

#include <tuple>

#include "app/host.h"
#include "app/platform.h"
#include "app/process.h"
#include "app/runtime_layout.h"
#include "app/text_util.h"
#include "net/usage_ping.h"
#include "net/version_check.h"
#include "queue/stale_outputs.h"

namespace trevana {

AppCore::AppCore(Host& host_ref, Options options)
    : host(host_ref), ui(&host_ref), logs(ui, host_ref) {
  // The version check comes first and blocks (bounded by its time-out): it decides offline mode.
  offline = false;
  if (options.contact_vendor) {
    latest_version = get_latest_version(offline, logs);
  } else {
    offline = true;
    latest_version = std::string(OFFLINE_LATEST_VERSION);
  }

  base_dir = options.base_dir.empty() ? get_app_dir() : options.base_dir;
  ensure_linux_runtime_permissions(base_dir);
  std::tie(ffmpeg_path, ffprobe_path) = get_ffmpeg_paths(base_dir);
  VERSION = load_version(base_dir);

  // ffmpeg is not checked here: a missing ffmpeg shows up as an encoder check or encode failure.
  if (!is_user_executable(ffprobe_path))
    throw StartupError("ffprobe not found or not executable: " + path_to_utf8(ffprobe_path));

  installation = installation_kind(base_dir);
  try {
    data_dir = writable_data_dir(base_dir);
  } catch (const std::filesystem::filesystem_error&) {
    // Reported below with the queue state; the theme and AI engine files then fail to save alone.
    data_dir = config_dir_for(CURRENT_OS, get_env, user_home_dir());
  }
  config_path = data_dir / "video_encoder_theme.cfg";
  try {
    queue_state_path = get_config_dir() / "qor_video_encoder_queue.json";
  } catch (const std::filesystem::filesystem_error& e) {
    // Without a configuration folder the queue cannot be kept between runs; everything else works.
    host.write_console(std::string("⚠️ Could not create the configuration folder: ") +
                       e.what());
    queue_state_path =
        config_dir_for(CURRENT_OS, get_env, user_home_dir()) / "qor_video_encoder_queue.json";
  }

  // The foreground ping, with the installed version; nothing is sent in offline mode.
  if (options.contact_vendor) ping_usage(APP_NAME, VERSION, offline);

  progress = std::make_unique<ProgressRegistry>(queue, flags);
  logs.set_current_file_handler(
      [this](std::string_view text) { progress->set_current_file_text(text); });
  prober = std::make_unique<MediaProber>(logs, ffprobe_path);
  probe_prefetch = std::make_unique<ProbePrefetch>(*prober);
  encoder_presets = std::make_unique<EncoderPresets>(ffmpeg_path, logs);
  sdr_expansion = std::make_unique<SdrExpansionProbe>();
  engine = std::make_unique<EncodeEngine>(EncodeEngineDependencies{
      ui, logs, settings, *prober, *progress, flags, statistics, reservations, temporaries,
      *sdr_expansion, ffmpeg_path, probe_prefetch.get(), &run_context});
  ai_engine =
      std::make_unique<AiEngineInstaller>(ui, host, logs, settings, data_dir / "ai_engines");
  ai_pipeline = std::make_unique<AiFramePipeline>(AiFramePipelineDependencies{
      logs, *prober, *progress, flags, *ai_engine, ffmpeg_path, reservations, &temporaries});

  dynamic_hdr = std::make_unique<DynamicHdrPostProcessor>(
      DynamicHdrDependencies{logs, base_dir, ffmpeg_path, &temporaries});

  EncodeStages stages;
  stages.ensure_ai_engine = [this](const std::string& name) {
    return ai_engine->ensure_ai_engine(name);
  };
  stages.ai_upscale_and_encode_via_frames = [this](const AiUpscaleRequest& request) {
    return ai_pipeline->ai_upscale_and_encode_via_frames(request);
  };
  stages.postprocess_dynamic_hdr = [this](const DynamicHdrRequest& request) {
    return dynamic_hdr->postprocess_dynamic_hdr(request);
  };
  engine->set_stages(std::move(stages));

  state_file = std::make_unique<QueueStateFile>(queue_state_path, ui, logs, settings, flags, queue);
  history = std::make_unique<HistoryStats>(HistoryDependencies{
      ui, host, logs, statistics, queue, *prober, [this] { state_file->request_save(); }});
  duration_scan = std::make_unique<DurationScan>(
      DurationScanDependencies{ui, logs, queue, *prober, [this] { state_file->request_save(); },
                               [this] { progress->render_active_encode_display(); }});
  state_file->set_after_restore([this] {
    history->restore_queue_history_and_stats();
    duration_scan->start_queue_duration_scan();
  });

  operations = std::make_unique<QueueOperations>(
      QueueOperations::Dependencies{ui, host, logs, settings, queue, *prober, *state_file});
  trash = make_system_trash();
  source_cleanup = std::make_unique<SourceCleanup>(logs, *trash);
  // Nothing goes to the trash while the queue on disk is older than the queue in memory.
  source_cleanup->set_hold([this]() -> std::optional<std::string> {
    if (state_file->last_save_error()) return std::string("the queue state could not be saved");
    return std::nullopt;
  });
  item_pipeline = std::make_unique<ItemPipeline>(
      ItemPipelineDependencies{logs, *prober, *engine, *source_cleanup, flags, ffmpeg_path});
  runner = std::make_unique<QueueRunner>(QueueRunner::Dependencies{
      ui, host, logs, settings, flags, statistics, queue, *progress, *state_file, *history,
      *operations, *item_pipeline, run_context, probe_prefetch.get()});

  preview_source = std::make_unique<PreviewSource>(queue, settings);
  settings_web = std::make_unique<SettingsWeb>(
      SettingsWebDependencies{settings, logs, *encoder_presets, *preview_source, [this] {
                                // A core that never restored the saved queue must not write it (it
                                // would replace the user's queue with an empty one).
                                if (queue_restored_) state_file->request_save();
                              }});
}

void AppCore::restore_queue() {
  state_file->load_queue_state();
  // What runs killed with the program left behind (the runner does this again at each start).
  remove_stale_outputs_of(queue.snapshot(), settings.get(setting::dest_folder), logs);
  queue_restored_ = true;
}

void AppCore::remember_settings() {
  if (settings_file) return;
  settings_file = std::make_unique<SettingsFile>(
      queue_state_path.parent_path() / SETTINGS_FILE_NAME, settings, logs, ui);
  // A remembered speed must be one of the remembered encoder's (the encoder comes first in the
  // file, as in the declarations).
  settings_file->load(
      [this](const std::string& name, const std::string& text) -> std::optional<std::string> {
        if (name != "preset") return std::nullopt;
        const std::string encoder = settings.get(setting::encoder);
        for (const std::string& speed : encoder_presets->available_encoder_speeds(encoder))
          if (to_lower_ascii(speed) == to_lower_ascii(text)) return std::nullopt;
        return "'" + text + "' is not a speed of " + encoder;
      });
  settings_file->start_writing();
}

void AppCore::start_settings(bool check_encoders) {
  settings_web->setup_traces();
  if (queue_restored_) runner->attach_settings_handlers();
  settings_web->run_startup_sequence(/*check_encoders=*/false);
  if (check_encoders && !encoder_check) {
    encoder_check = std::make_unique<EncoderSupportCheck>(
        ui, logs, ffmpeg_path, settings.os(), [this](const EncoderSupportReport& report) {
          settings_web->set_hardware_availability(report.families);
        });
    encoder_check->start();
  }
}

AppCore::~AppCore() { shutdown(); }

void AppCore::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (duration_scan) duration_scan->request_stop();
  flags.force_stopping = true;
  kill_all_children();
  // The check's trial ffmpeg has just been killed: its thread ends at once.
  encoder_check.reset();
  temporaries.remove_all_files();
}

}  // namespace trevana
