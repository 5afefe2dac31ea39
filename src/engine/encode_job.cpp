// The decisions of an encode job, from the plan to the ffmpeg command.
#include "engine/encode_job.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_command.h"
#include "engine/encode_job_internal.h"
#include "engine/encode_planner.h"
#include "engine/encode_progress.h"
#include "engine/media_probe.h"
#include "engine/output_checks.h"
#include "engine/plan.h"
#include "engine/probe_prefetch.h"
#include "engine/queue_statistics.h"
#include "engine/recording_tags.h"
#include "engine/run_context.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "policy/encoder_table.h"
#include "policy/formatting.h"
#include "policy/quality_plan.h"
#include "policy/size_saving.h"
#include "policy/vocabularies.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;

// Where the output goes.
struct OutputPlace {
  fs::path dest_folder;
  fs::path output_file;
  bool dynamic_output = false;  // the dynamic-HDR stage makes the output from `base_file`
  fs::path base_file;
};

// The output's folder (created for a real run) and name, and the hidden base file a dynamic-HDR
// output is encoded to first. An audio-only output that would be its own source gets "_audio".
OutputPlace place_output(const fs::path& src, const std::string& destination_base,
                         const WorkingValues& w, const std::string& hdr_mode, bool dry_run,
                         ActivityLog& logs) {
  OutputPlace place;
  place.dest_folder =
      destination_folder_for(src, destination_base, w.append_folder, w.folder_suffix);
  if (!dry_run) fs::create_directories(place.dest_folder);
  const std::string stem =
      path_to_utf8(src.stem()) + (w.append_filename ? w.filename_suffix : std::string());
  place.output_file = fs::absolute(place.dest_folder / path_from_utf8(stem + "." + w.output_ext));
  place.dynamic_output =
      !w.audio_only && (hdr_mode == HDR_MODE_HDR10_PLUS || hdr_mode == HDR_MODE_DOLBY_VISION);
  if (place.dynamic_output)
    place.base_file = hidden_hdr_base_file(fs::absolute(place.dest_folder), stem, w.output_ext);
  if (same_file(place.output_file, src)) {
    place.output_file =
        fs::absolute(place.dest_folder / path_from_utf8(stem + "_audio." + w.output_ext));
    logs.log("🎧 Audio-only output renamed to avoid overwriting its source: " +
             path_to_utf8(place.output_file.filename()));
  }
  return place;
}

// The AI path's plan: its final encode carries the pictures, the first audio track when there is
// any, and the embedded subtitle files.
void plan_ai_output(PlannedEncode& out, PlannedOutput& planned_output, const WorkingValues& w,
                    const EncodePlan& plan, const ProbeRecord& probe, size_t embedded_subtitles) {
  out.ai_path = true;
  out.plan = plan;
  const bool source_has_audio = !probe.audio_streams.empty();
  planned_output.streams = {true, (!w.remove_audio && source_has_audio) ? 1 : 0,
                            static_cast<int>(embedded_subtitles)};
  out.expectation = expected_output(planned_output);
  plan_frame_timing(out.expectation, w, true, false);
}

}  // namespace

EncodeEngine::EncodeEngine(EncodeEngineDependencies deps, EncodeStages stages)
    : deps_(std::move(deps)), stages_(std::move(stages)) {}

EncodeResult EncodeEngine::encode_one_file(const std::string& src_path,
                                           const std::string& destination_base,
                                           const AttemptPlan* attempt) {
  deps_.progress.register_active_encode(src_path);
  EncodeResult result;
  try {
    result = run_job(src_path, destination_base, attempt);
  } catch (const std::exception& e) {
    deps_.logs.log(std::string("❌ Fatal error in encode_one_file: ") + e.what());
    result = EncodeResult::failed(e.what());
  } catch (...) {
    deps_.logs.log("❌ Fatal error in encode_one_file: unknown error");
    result = EncodeResult::failed("unknown error");
  }
  deps_.progress.unregister_active_encode(src_path);
  return result;
}

EncodeResult EncodeEngine::run_job(const std::string& src_path, const std::string& destination_base,
                                   const AttemptPlan* attempt) {
  Job job;
  PlannedEncode planned = plan_encode(job, src_path, destination_base, attempt);
  EncodeResult result;
  if (planned.finished) {
    // The AI path has encoded by now, every other path has not started.
    result = std::move(*planned.finished);
  } else {
    result = run_ffmpeg(job, planned, src_path, destination_base);
    // The encode is over: the next source is probed while this output is checked, which leaves
    // the processor room that the encode did not.
    if (deps_.prefetch) deps_.prefetch->prefetch_next();
  }
  keep_file_dates(planned, src_path, result);
  // A CPU-decode retry ran as a job of its own and names its own plan.
  if (result.is_encoded() && !result.plan) result.plan = planned.plan;
  return result;
}

void EncodeEngine::keep_file_dates(const PlannedEncode& planned, const std::string& src_path,
                                   const EncodeResult& result) {
  if (!result.is_encoded() || !planned.plan.keep_file_dates) return;
  const fs::path output = path_from_utf8(*result.output_path);
  std::optional<std::string> error;
  if (const std::optional<FileTimes> times = file_times(path_from_utf8(src_path))) {
    error = set_file_times(output, *times);
  } else {
    error = "the source's dates cannot be read";
  }
  if (error) {
    deps_.logs.log("⚠️ " + path_to_utf8(output.filename()) +
                   " keeps its own file dates: " + *error);
  }
}

PlannedEncode EncodeEngine::preview_command(const std::string& src_path,
                                            const std::string& destination_base,
                                            const AttemptPlan* attempt) {
  Job job;
  job.dry_run = true;
  return plan_encode(job, src_path, destination_base, attempt);
}

bool EncodeEngine::wait_for_gate(Job& job, const std::string& file_name, long long delay_seconds) {
  using namespace std::chrono_literals;
  const RunFlags& flags = deps_.flags;
  auto force_stopped = [&] {
    if (!flags.force_stopping) return false;
    deps_.logs.log("❌ Force stop triggered.");
    return true;
  };
  if (force_stopped()) return false;
  if (job.dry_run) return true;
  while (flags.paused && !flags.force_stopping) std::this_thread::sleep_for(100ms);
  if (force_stopped()) return false;
  deps_.logs.log("🕐 Waiting " + std::to_string(delay_seconds) + " seconds before encoding " +
                 file_name + "...");
  // The delay is waited in small steps so that a force stop does not sit it out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(delay_seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (flags.force_stopping) return !force_stopped();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        100ms, until - std::chrono::steady_clock::now()));
  }
  return true;
}

void EncodeEngine::count_skip(const std::string& file_name, long long source_size) {
  {
    std::lock_guard lock(deps_.statistics.queue_accounting_lock);
    deps_.statistics.skipped_files += 1;
    deps_.statistics.skipped_size_total += static_cast<double>(source_size);
  }
  deps_.logs.append_history_text(file_name + ": ⏭ Skipped (" +
                                 format_size(static_cast<double>(source_size)) + ")\n");
}

std::optional<EncodeResult> EncodeEngine::keep_original_if_larger(const PlannedEncode& planned,
                                                                  const fs::path& file,
                                                                  const std::string& file_name) {
  if (!planned.min_saving_percent) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;  // the checks after the encode find what is wrong with it
  const auto reason = size_saving_shortfall(planned.source_size, static_cast<long long>(size),
                                            *planned.min_saving_percent);
  if (!reason) return std::nullopt;
  // The output is this job's own file: it goes for good, the source stays as it was.
  fs::remove(file, ec);
  deps_.logs.log("⏭ " + file_name + ": " + *reason + ".");
  if (ec)
    deps_.logs.log("⚠️ Could not remove the output " + path_to_utf8(file) + ": " +
                   ec.message());
  count_skip(file_name, planned.source_size);
  EncodeResult result = EncodeResult::skipped();
  result.skip_reason = *reason;
  return result;
}

PlannedEncode EncodeEngine::plan_encode(Job& job, const std::string& src_path,
                                        const std::string& destination_base,
                                        const AttemptPlan* attempt) {
  PlannedEncode out;
  auto end_with = [&](EncodeResult result) -> PlannedEncode& {
    out.finished = std::move(result);
    return out;
  };
  ActivityLog& logs = deps_.logs;

  // The job's own plan (a live snapshot with the item's plan laid over it) and its values.
  EncodePlan plan = resolve_plan_for_run(deps_.run_context, deps_.ui, deps_.settings, attempt);
  const fs::path src = path_from_utf8(src_path);
  const std::string file_name = path_to_utf8(src.filename());
  WorkingValues w = read_working_values(plan, src);

  if (!wait_for_gate(job, file_name, w.delay)) return end_with(EncodeResult::stopped());

  // The source must still be there, and ffprobe must read it.
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) {
    logs.log("❌ Missing file: " + src_path);
    return end_with(EncodeResult::failed("Source file not found: " + src_path, true));
  }
  const long long source_size = static_cast<long long>(fs::file_size(src, ec));

  // A real run takes the probe the queue made ahead, when it has one for this very file; a preview
  // leaves the prefetched probes alone.
  ProbeRecord probe = deps_.prefetch && !job.dry_run ? deps_.prefetch->probe_source(src)
                                                     : deps_.prober.ffprobe_info(src);
  if (!probe.probed) {
    logs.log("⚠️ Could not retrieve ffprobe info for " + file_name);
    // Only a file ffprobe answers for and finds no video in fails for good; one it did not answer
    // for in time (a busy computer, a slow drive) is worth another attempt.
    const std::optional<ProbeRecord> second = deps_.prober.confirm_probe_record(src);
    if (second && !record_shows_video(*second))
      return end_with(EncodeResult::failed(std::string(NOT_A_READABLE_VIDEO), true));
    return end_with(EncodeResult::failed("ffprobe did not answer in time for " + file_name));
  }
  out.probe = probe;

  // The decisions for this source; the working values follow them.
  const EncodeDecisions decided = decide_encode(plan, probe, file_name);
  for (const std::string& note : decided.notes) logs.log(note);
  plan = decided.plan;
  w = read_working_values(plan, src);
  const std::string& hdr_mode = plan.hdr_mode;
  const bool sdr_expansion = decided.sdr_expansion;
  const std::string audio_policy = plan.audio_policy;
  apply_audio_policy(audio_policy, probe, w);

  // The AI engine must be ready for the AI path.
  const bool ai_path = w.upscale_mode == "ai" && !w.audio_only;
  if (ai_path && !job.dry_run &&
      !(stages_.ensure_ai_engine && stages_.ensure_ai_engine(w.upscale_ai_engine))) {
    logs.log("❌ AI engine not available; aborting this file.");
    return end_with(EncodeResult::failed());
  }

  // Skip rules.
  const bool force_run = plan.force_run_once;
  if (!w.audio_only && !force_run && should_skip_encoding(plan, probe, w.resolution)) {
    if (!job.dry_run) {
      logs.log("⏭ Skipping " + file_name + " – matches all selected skip conditions");
      count_skip(file_name, source_size);
    }
    out.finished = EncodeResult::skipped();
    return out;
  }
  out.source_size = source_size;
  out.min_saving_percent = keep_only_if_smaller(plan);

  const OutputPlace place = place_output(src, destination_base, w, hdr_mode, job.dry_run, logs);
  const fs::path& dest_folder = place.dest_folder;
  const fs::path& output_file = place.output_file;
  const bool dynamic_output = place.dynamic_output;
  out.output_file = output_file;
  out.dynamic_hdr = dynamic_output;

  // Two jobs that would write the same file take turns; the later one then applies the
  // existing-output rule below.
  if (!job.dry_run) {
    job.reservation = deps_.reservations.reserve(
        output_file, [&] { return !deps_.flags.force_stopping.load(); },
        [&] {
          logs.log("⏳ " + file_name + ": waiting for another encode writing " +
                   path_to_utf8(output_file.filename()) + " to finish.");
        });
    if (!job.reservation) {
      logs.log("❌ Force stop triggered.");
      return end_with(EncodeResult::stopped());
    }
  }

  // An existing output is skipped, or replaced by a forced run.
  if (fs::exists(output_file, ec)) {
    if (!force_run) {
      if (!job.dry_run)
        logs.log("⚠️ Skipping " + file_name + " – output exists: " + path_to_utf8(output_file));
      out.finished = EncodeResult::skipped();
      return out;
    }
    // The existing file stays until the new output is complete: the rename that puts the new one
    // in place replaces it. A forced run that fails or is stopped leaves it as it was (it may be
    // the user's own file of that name).
    if (!job.dry_run)
      logs.log("⚡ Force Run will replace the existing output once the new one is complete: " +
               path_to_utf8(output_file));
  }

  // Subtitle files to embed or burn, on either path; their copies live as long as the job.
  SubtitleJob subtitles = prepare_subtitle_job(
      {src, probe, plan, w.output_ext, output_file, deps_.prober.ffprobe_path(), job.dry_run}, logs,
      &deps_.temporaries);
  job.subtitle_workspace = std::move(subtitles.workspace);
  const std::string burn_filter =
      subtitles.burn ? burn_subtitles_filter(*subtitles.burn, subtitles.trim_start) : "";
  const auto say = [&](const std::string& line) {
    if (job.dry_run) {
      out.log_lines.push_back(line);
    } else {
      logs.log(line);
    }
  };
  for (const auto& line : subtitles.log_lines) say(line);

  // The recording's dates, place and device, written into the output on every path.
  const std::vector<MetadataEntry> kept_tags =
      recording_tag_entries(probe.recording_tags, w.output_ext);
  if (const std::string kept = recording_tags_summary(kept_tags); !kept.empty()) {
    say("🗓️ " + file_name + ": keeping " + kept +
        (plan.keep_file_dates ? ", and the file dates." : "."));
  }

  PlannedOutput planned_output;
  planned_output.source_record = &probe;
  planned_output.stream_copy = w.audio_only;
  planned_output.sdr_expansion = sdr_expansion;
  planned_output.force_10bit = plan.force_10bit;
  planned_output.hdr_mode = hdr_mode;
  planned_output.dynamic_output = dynamic_output;
  planned_output.recording_tags = kept_tags;

  // The AI path encodes through extracted frames.
  if (ai_path) {
    plan_ai_output(out, planned_output, w, plan, probe, subtitles.embed.size());
    if (job.dry_run) return end_with(EncodeResult::failed());
    EncodeResult produced;
    if (stages_.ai_upscale_and_encode_via_frames) {
      AiUpscaleRequest request{src_path, dest_folder,     output_file, w.encoder, w.speed,
                               w.crf,    w.resolution,    w.framerate, probe,     source_size,
                               plan,     subtitles.embed, burn_filter};
      produced = stages_.ai_upscale_and_encode_via_frames(request);
    }
    if (!produced.is_encoded()) return end_with(std::move(produced));
    if (!fs::exists(path_from_utf8(*produced.output_path), ec))
      return end_with(EncodeResult::failed());
    if (auto kept = keep_original_if_larger(out, path_from_utf8(*produced.output_path), file_name))
      return end_with(std::move(*kept));
    produced.source_record = probe;
    produced.expectation = out.expectation;
    return end_with(std::move(produced));
  }

  // CUDA decode and scale when eligible.
  const bool cuda = !w.audio_only && can_use_cuda_decode_scale(plan, probe, w.encoder);
  plan.cuda_pipeline = cuda;

  // The command. ffmpeg writes a hidden file first; see output_paths.h.
  out.written_file = dynamic_output ? place.base_file : hidden_partial_file(output_file);
  out.plan = plan;
  EncodeCommandInputs inputs =
      command_inputs(deps_, w, plan, probe, src_path, audio_policy, sdr_expansion, cuda,
                     job.dry_run && !dynamic_output ? output_file : out.written_file);
  inputs.subtitle_files = subtitles.embed;
  inputs.burn_filter = burn_filter;
  EncodeCommand command = build_encode_command(inputs);
  out.command = std::move(command.args);
  out.log_lines.insert(out.log_lines.end(), command.log_lines.begin(), command.log_lines.end());
  planned_output.streams = mapped_streams(out.command, probe);
  planned_output.mastering_written =
      std::any_of(out.command.begin(), out.command.end(),
                  [](const std::string& arg) { return contains(arg, "master-display="); });
  out.expectation = expected_output(planned_output);
  plan_frame_timing(out.expectation, w, false, dynamic_output);
  if (!job.dry_run)
    for (const auto& line : out.log_lines) logs.log(line);
  return out;
}

}  // namespace trevana
