/*
 * Runs one upscale as a blocking sequence: reserve and create the work folder, extract frames and
 * audio, run the engine, encode the result. The steps share a Run: extract_audio records whether
 * there is audio and upscale_frames records the model, and the final encode reads both, so the
 * order matters. A step that returns nothing lets the run go on; a returned EncodeResult ends it.
 * The children are run by run_child, which reports back through a ChildOutcome. The entry method
 * removes the work folder in one place, after the steps have returned or thrown.
 */
#include "upscale/ai_frame_pipeline.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/encode_progress.h"
#include "engine/media_probe.h"
#include "engine/output_tail.h"
#include "engine/run_flags.h"
#include "policy/formatting.h"
#include "policy/progress_parsers.h"
#include "upscale/ai_engine_install.h"
#include "upscale/ai_frame_commands.h"
#include "upscale/ai_models.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// For the debug log only. Arguments are not quoted, so a path with spaces reads as several words
// and the text is not a command to paste.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

}  // namespace

// How a child ended.
struct AiFramePipeline::ChildOutcome {
  // When this is set, `exit_code` keeps its -1, so callers test this first.
  bool force_stopped = false;
  int exit_code = -1;
  OutputTail tail;  // its last output lines

  // "{summary}" followed by the child's last lines.
  std::string failure_text(const std::string& summary) const {
    // The line break is added only when the child printed something, so a silent child gives the
    // bare summary.
    return tail.empty() ? summary : summary + "\n" + tail.joined();
  }
};

// What the steps hand on to each other. `model` has scale 0 until upscale_frames resolves it, so
// nothing earlier may read it.
struct AiFramePipeline::Run {
  std::string file_name;
  AiWorkFolder work;
  bool created_work_folder = false;  // only a folder this run created is removed
  bool with_audio = false;           // the source's audio is extracted and goes into the output
  AiModel model;                     // the engine's model and scale for the plan
};

AiFramePipeline::AiFramePipeline(AiFramePipelineDependencies deps) : deps_(std::move(deps)) {}

EncodeResult AiFramePipeline::ai_upscale_and_encode_via_frames(const AiUpscaleRequest& request) {
  ActivityLog& logs = deps_.logs;
  Run run;
  EncodeResult result;
  // Declared outside the try block so that the reservation is still held while the folder is
  // removed at the end; a waiting run of the same name must not start before that.
  OutputReservations::Guard work_folder;
  try {
    const fs::path src = path_from_utf8(request.src_path);
    run.file_name = path_to_utf8(src.filename());
    run.work = AiWorkFolder::for_source(request.dest_folder, src);
    logs.log("🎨 AI Upscaling first: " + run.file_name);

    // Another encode of a source with the same stem into the same folder uses the same work
    // folder: wait for it rather than mix frames.
    work_folder = deps_.reservations.reserve(
        run.work.root, [&] { return !deps_.flags.force_stopping.load(); },
        [&] {
          logs.log("⏳ " + run.file_name + ": waiting for another AI encode using " +
                   path_to_utf8(run.work.root.filename()) + " to finish.");
        });
    // An empty guard means the wait was given up because a force stop was set. Nothing has been
    // created yet, so this return may skip the clean-up below.
    if (!work_folder) {
      logs.log("❌ Force stop triggered.");
      return EncodeResult::stopped();
    }
    // Filesystem calls without an error code, such as those in create_work_folder, can throw from
    // here; the handlers turn that into a failed result and the clean-up still runs.
    result = run_steps(request, run);
  } catch (const std::exception& e) {
    logs.log(std::string("❌ Fatal error in ai_upscale_and_encode_via_frames: ") + e.what());
    result = EncodeResult::failed(e.what());
  } catch (...) {
    logs.log("❌ Fatal error in ai_upscale_and_encode_via_frames: unknown error");
    result = EncodeResult::failed("unknown error");
  }
  // Every child has ended by now (a ChildProcess kills and reaps its child when it goes), so
  // nothing writes into the folder any more.
  if (work_folder) {
    // This code is outside the try block, so the removal uses the error-code form, which reports a
    // failure without a filesystem exception.
    std::error_code ec;
    // The folder is deleted before its name is taken off the exit clean-up's list, so a program
    // exit in the middle of a long delete still knows about it.
    if (run.created_work_folder) fs::remove_all(run.work.root, ec);
    if (deps_.temporaries) deps_.temporaries->remove(run.work.root);
  }
  return result;
}

EncodeResult AiFramePipeline::run_steps(const AiUpscaleRequest& request, Run& run) {
  // The first step to return a result ends the run, and the later ones are not started.
  if (auto ended = create_work_folder(run)) return *ended;
  if (auto ended = extract_frames(request, run)) return *ended;
  if (auto ended = extract_audio(request, run)) return *ended;
  if (auto ended = upscale_frames(request, run)) return *ended;
  return encode_upscaled_frames(request, run);
}

// Reads the child's output until it closes, then collects the exit code. A read that times out has
// no line but still reaches the flag checks, which is how a silent child can be stopped or paused.
// `on_line` may be empty.
AiFramePipeline::ChildOutcome AiFramePipeline::run_child(
    const std::vector<std::string>& argv, bool honour_pause, const std::string& force_stop_line,
    const std::function<void(const std::string&)>& on_line) {
  ActivityLog& logs = deps_.logs;
  const RunFlags& flags = deps_.flags;
  ChildOutcome outcome;
  std::unique_ptr<ChildProcess> child = ChildProcess::start(argv);
  // Kill comes before wait: the other way round, the wait would last until the child finished by
  // itself.
  auto stop = [&] {
    logs.log(force_stop_line);
    child->kill();
    child->wait();
    outcome.force_stopped = true;
    return outcome;
  };
  for (;;) {
    const auto read = child->read_line_for(200ms);
    // This leaves the loop before the flags are looked at, so a child whose output has already
    // ended is judged by its exit code even if a force stop has just been set.
    if (read.status == ChildProcess::ReadStatus::EndOfOutput) break;
    if (read.status == ChildProcess::ReadStatus::Line) {
      const std::string line(trim(read.line));
      logs.debug(line);
      // The tail is fed whether or not there is an `on_line`, because failure_text needs it for
      // every child.
      outcome.tail.add(line);
      if (on_line) on_line(line);
    }
    if (flags.force_stopping) return stop();
    if (honour_pause && flags.paused) {
      // Nothing is read while the child is suspended. A force stop also ends the sleep loop, so it
      // works during a pause, and the child is resumed on both ways out before it is killed or
      // read again.
      child->suspend();
      while (flags.paused && !flags.force_stopping) std::this_thread::sleep_for(200ms);
      child->resume();
      if (flags.force_stopping) return stop();
    }
  }
  outcome.exit_code = child->wait();
  return outcome;
}

std::optional<EncodeResult> AiFramePipeline::create_work_folder(Run& run) {
  // Created here, so it is ours to remove (a folder of that name that already exists is never
  // used or removed).
  const AiWorkFolder& work = run.work;
  // create_directory returns false for a folder that already exists and throws for other errors,
  // such as a missing parent. Only a true result may lead to the flag below, which allows the
  // removal.
  if (!fs::create_directory(work.root))
    return EncodeResult::failed("work folder exists: " + path_to_utf8(work.root));
  // Set before the subfolders are made, so that a failure in making them still removes the root.
  run.created_work_folder = true;
  // Known to the exit clean-up while frames are being written into it.
  if (deps_.temporaries) deps_.temporaries->add(work.root);
  fs::create_directories(work.frames);
  fs::create_directories(work.frames_up);
  return std::nullopt;
}

std::optional<EncodeResult> AiFramePipeline::extract_frames(const AiUpscaleRequest& request,
                                                            Run& run) {
  // With the profile's pre-filter.
  ActivityLog& logs = deps_.logs;
  const EncodePlan& plan = request.plan;
  // Normalised here for the log line; ai_profile_prefilter normalises its argument again, which
  // changes nothing.
  const std::string profile = normalize_ai_profile(plan.upscale_ai_profile);
  const std::optional<std::string> prefilter = ai_profile_prefilter(profile);
  logs.debug("AI step 1: extracting frames... (profile=" + profile +
             ", vf=" + prefilter.value_or("none") + ")");
  const ChildOutcome frames =
      run_child(ai_frame_extraction_command(deps_.ffmpeg_path, request.src_path, plan,
                                            request.probe, prefilter, run.work),
                false, "💥 Force stop during AI frame extraction – killing ffmpeg.", {});
  // The stop is tested before the exit code, since a stopped child's -1 would otherwise be
  // reported as a failed extraction.
  if (frames.force_stopped) return EncodeResult::stopped();
  if (frames.exit_code != 0) {
    logs.log("❌ Failed to extract frames for AI upscaling.");
    return EncodeResult::failed(frames.failure_text("Failed to extract frames for AI upscaling."));
  }
  return std::nullopt;
}

std::optional<EncodeResult> AiFramePipeline::extract_audio(const AiUpscaleRequest& request,
                                                           Run& run) {
  // Kept apart while the frames are upscaled. A source without audio has none to keep.
  ActivityLog& logs = deps_.logs;
  const EncodePlan& plan = request.plan;
  const AiWorkFolder& work = run.work;
  const bool remove_audio = plan.remove_audio;
  const bool source_has_audio = !request.probe.audio_streams.empty();
  // With `remove_audio` set, no audio is extracted and no line is logged. Without it, a source
  // that has no audio stream gets the status line below and goes on as a silent video.
  const bool with_audio = !remove_audio && source_has_audio;
  if (!remove_audio && !source_has_audio) {
    logs.log("ℹ️ " + run.file_name +
             " has no audio stream; the AI-upscaled output is encoded without audio.");
  }
  if (with_audio) {
    const std::vector<std::string> command =
        ai_audio_extraction_command(deps_.ffmpeg_path, request.src_path, plan, work);
    logs.debug("AI step 1b: extracting audio...");
    logs.debug(joined(command));
    const ChildOutcome audio =
        run_child(command, false, "💥 Force stop during AI audio extraction – killing ffmpeg.", {});
    if (audio.force_stopped) return EncodeResult::stopped();
    std::error_code ec;
    // Exit code 0 is not enough: the final encode opens audio.mka as its second input, so the file
    // must exist.
    if (audio.exit_code != 0 || !fs::exists(work.audio, ec)) {
      logs.log("❌ Failed to extract audio for AI pipeline.");
      return EncodeResult::failed(audio.failure_text("Failed to extract audio for AI pipeline."));
    }
  }
  // Recorded only once the extraction has succeeded or was not needed; the final encode chooses
  // its inputs, maps and audio arguments by it.
  run.with_audio = with_audio;
  return std::nullopt;
}

std::optional<EncodeResult> AiFramePipeline::upscale_frames(const AiUpscaleRequest& request,
                                                            Run& run) {
  ActivityLog& logs = deps_.logs;
  const AiWorkFolder& work = run.work;
  // The engine executable.
  const std::optional<fs::path> engine =
      deps_.engines.ai_engine_binary_path(request.plan.upscale_ai_engine);
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as not found instead of throwing.
  if (!engine || !fs::is_regular_file(*engine, ec)) {
    logs.log("❌ AI engine binary not found after ensure_ai_engine.");
    return EncodeResult::failed("AI engine binary not found after ensure_ai_engine.");
  }

  // The engine run.
  run.model = resolve_ai_model(request.plan.upscale_ai_model);
  // Kept in the Run because the final encode must use the scale the engine really ran at. A label
  // that matches no entry still runs, as "realesrgan-x4plus" at scale 4.
  const AiModel& model = run.model;
  logs.log("🚀 Running AI upscaler: " + path_to_utf8(*engine) + " (model=" +
           std::string(model.model_name) + ", scale=" + std::to_string(model.scale) + "x)");
  const ChildOutcome upscale =
      run_child(ai_engine_command(*engine, work, model), false,
                "💥 Force stop during AI upscaling – killing AI process.", {});
  if (upscale.force_stopped) return EncodeResult::stopped();
  if (upscale.exit_code != 0) {
    const std::string summary = "AI upscaler exited with code " + std::to_string(upscale.exit_code);
    logs.log("❌ " + summary);
    return EncodeResult::failed(upscale.failure_text(summary));
  }
  return std::nullopt;
}

// Encodes into a hidden partial file, then moves it to the output name. Until `partial` is
// released, every way out of this method, an exception included, leaves the file to that guard.
EncodeResult AiFramePipeline::encode_upscaled_frames(const AiUpscaleRequest& request, Run& run) {
  ActivityLog& logs = deps_.logs;
  const AiWorkFolder& work = run.work;
  const AiModel& model = run.model;
  std::error_code ec;
  // The final encode's start.
  logs.set_current_file_text("AI Encode: " + run.file_name);
  // The earlier steps report no percentage, so the bar starts from zero here.
  deps_.progress.set_progress_state(0.0, "0.0%", std::nullopt);
  logs.log("🎬 Now encoding from AI-upscaled frames: " + run.file_name);
  const std::optional<double> duration =
      deps_.prober.get_video_duration(path_from_utf8(request.src_path));
  deps_.progress.set_active_encode_duration(duration);

  // The command, writing a hidden partial file.
  HiddenFileGuard partial(deps_.temporaries, hidden_partial_file(request.output_file));
  AiFinalEncodeInputs inputs;
  inputs.ffmpeg = deps_.ffmpeg_path;
  inputs.work = work;
  inputs.image_rate = ai_image_sequence_rate(request.probe);
  inputs.with_audio = run.with_audio;
  inputs.probe = request.probe;
  // Rate control has to see the size really encoded: at "Original", a 1920x1080 source upscaled 3
  // times counts as 5760x3240. `probe` stays the unscaled record, from which a chosen resolution
  // is worked out.
  inputs.rate_probe = ai_rate_probe(request.probe, request.resolution, model.scale);
  inputs.ai_scale = model.scale;
  inputs.source_name = request.src_path;
  inputs.encoder = request.encoder;
  inputs.speed = request.speed;
  inputs.crf = request.crf;
  inputs.resolution = request.resolution;
  inputs.framerate = request.framerate;
  inputs.plan = request.plan;
  inputs.output_extension = path_to_utf8(request.output_file.extension());
  // Drops the leading dot, so ".mp4" becomes "mp4", the form of the field's default.
  if (!inputs.output_extension.empty()) inputs.output_extension.erase(0, 1);
  inputs.subtitle_files = request.subtitle_files;
  inputs.burn_filter = request.burn_filter;
  inputs.written_file = partial.path();
  const EncodeCommand command = ai_final_encode_command(inputs);
  // Notes about choices the command had to change or ignore are shown before the child starts.
  for (const auto& line : command.log_lines) logs.log(line);
  logs.debug("AI step 3: ffmpeg final encode from upscaled frames...");

  // The run, with progress from ffmpeg's statistics lines.
  std::optional<double> speed;
  // The only child run with `honour_pause` true. The callback captures locals by reference, which
  // is sound because run_child returns only after its last call.
  const ChildOutcome encode = run_child(
      command.args, true, "💥 Force stop during AI final encode – killing ffmpeg.",
      [&](const std::string& line) {
        // Without a known duration there is nothing to divide by, and the bar stays at 0.0%.
        if (!duration || *duration <= 0) return;
        // The speed is remembered between lines, so a line with a time but no speed shows the last
        // one seen.
        if (auto s = parse_ffmpeg_progress_speed(line)) speed = s;
        if (auto t = parse_ffmpeg_progress_time(line)) {
          // With a duration of 120 s, a time of 30 s gives 25 percent. The cap covers a reported
          // time beyond the duration.
          const double percent = std::min(100.0, *t / *duration * 100.0);
          deps_.progress.set_progress_state(percent, format_percent_label(percent), speed);
        }
      });
  if (encode.force_stopped) return EncodeResult::stopped();  // `partial` removes the file

  // A failed encode leaves nothing under the output name, so a retry encodes again.
  if (encode.exit_code != 0 || !fs::exists(partial.path(), ec)) {
    logs.log("❌ Error during AI final encode.");
    // Removed explicitly rather than left to the guard, so that a failed removal can be logged.
    if (auto error = partial.remove_now())
      logs.log("⚠️ Could not remove failed partial output: " + *error);
    return EncodeResult::failed(encode.failure_text("Error during AI final encode."));
  }
  // A returned value is an error text. The guard still holds the partial file then, so it is
  // removed on return.
  if (auto error = move_into_place(partial.path(), request.output_file)) {
    logs.log("❌ Could not move the finished output into place for " + run.file_name + ": " +
             *error);
    return EncodeResult::failed("Could not move the finished output into place: " + *error);
  }
  // Only after the move: the hidden name no longer holds the output, and the guard must not act on
  // it.
  partial.release();

  // History.
  const auto output_size = fs::file_size(request.output_file, ec);
  // The output is already in place, so a size that cannot be read is shown as 0 and does not fail
  // the encode.
  logs.append_history_text(run.file_name + ": ✅ Encoded with AI Upscaling (" +
                           format_size(static_cast<double>(request.source_size)) + " → " +
                           format_size(ec ? 0.0 : static_cast<double>(output_size)) + ")\n");
  deps_.progress.set_progress_state(100.0, "100.0%", std::nullopt);
  return EncodeResult::encoded(path_to_utf8(request.output_file));
}

}  // namespace trevana
