// The ffmpeg run of an encode job: progress, pause, force stop, the CUDA retry and fallback, and
// the hand-over of the finished file.
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/encode_failure.h"
#include "engine/encode_job.h"
#include "engine/encode_job_internal.h"
#include "engine/encode_progress.h"
#include "engine/media_probe.h"
#include "engine/output_tail.h"
#include "engine/run_flags.h"
#include "policy/formatting.h"
#include "policy/progress_parsers.h"
#include "policy/size_saving.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

}  // namespace

// Turns one ffmpeg run into the job's result. From `cleanup` onwards each way out must decide
// about the partial file: the stop path leaves it to the guard, the other endings remove it, move
// it or release it. A failed CUDA run does not report its own failure but goes back through
// encode_one_file with a changed plan.
EncodeResult EncodeEngine::run_ffmpeg(Job& job, PlannedEncode& planned, const std::string& src_path,
                                      const std::string& destination_base) {
  ActivityLog& logs = deps_.logs;
  const RunFlags& flags = deps_.flags;
  const std::string file_name = path_to_utf8(path_from_utf8(src_path).filename());
  const EncodePlan& plan = planned.plan;

  // Start.
  logs.set_current_file_text("Encoding: " + file_name);
  deps_.progress.set_progress_state(0.0, "0.0%", std::nullopt);
  logs.log("🎬 Now encoding: " + file_name);
  // The source's duration as the job's probe read it (the same container field that a separate
  // duration query would ask ffprobe for again).
  std::optional<double> duration;
  // A duration of zero or less stays unknown. The loop then reports no percentage and the size
  // watch is off, since both divide by this value.
  if (planned.probe.duration > 0) duration = planned.probe.duration;
  deps_.progress.set_active_encode_duration(duration);

  HiddenFileGuard cleanup(&deps_.temporaries, planned.written_file);
  std::unique_ptr<ChildProcess> child = ChildProcess::start(planned.command);

  OutputTail tail;
  // The last values seen are kept between lines, because a line may carry only one of them: a line
  // with just a speed is reported together with the earlier position.
  std::optional<double> position;
  std::optional<double> speed;
  // "Keep only if smaller" watches the bytes written against the share of the duration done.
  const bool watch_size = planned.min_saving_percent && duration;
  std::optional<long long> written;
  // The wait lets ffmpeg end before the guard, which runs on return, deletes the file it was
  // writing.
  auto force_stop = [&] {
    logs.log("💥 Force stop! Killing ffmpeg.");
    child->kill();
    child->wait();
    // The partial file is removed (by `cleanup`), so a retried item never takes it for a finished
    // output.
    return EncodeResult::stopped();
  };

  for (;;) {
    const auto read = child->read_line_for(200ms);
    if (read.status == ChildProcess::ReadStatus::EndOfOutput) break;
    if (read.status == ChildProcess::ReadStatus::Line) {
      const std::string line(trim(read.line));
      logs.debug(line);
      tail.add(line);
      if (duration && *duration != 0) {
        const auto t = parse_ffmpeg_progress_time(line);
        const auto s = parse_ffmpeg_progress_speed(line);
        if (t) position = t;
        if (s) speed = s;
        if ((t || s) && position) {
          // At 30 s of a 120 s source this gives 25. The cap keeps the figure at 100 when ffmpeg's
          // time runs past the probed duration.
          const double percent = std::min(100.0, *position / *duration * 100.0);
          deps_.progress.set_progress_state(percent, format_percent_label(percent), speed);
        }
        if (watch_size) {
          if (const auto bytes = parse_ffmpeg_progress_total_size(line)) written = bytes;
          // The byte count is remembered from whichever line held it, but a projection is made
          // only on a line that has a time. At 30 s of 120 s the share passed is 0.25.
          const auto reason = t && written ? projected_size_shortfall(planned.source_size, *written,
                                                                      *position / *duration,
                                                                      *planned.min_saving_percent)
                                           : std::nullopt;
          if (reason) {
            logs.log("⏭ " + file_name + ": " + *reason + ".");
            child->kill();
            child->wait();
            cleanup.remove_now();
            count_skip(file_name, planned.source_size);
            EncodeResult result = EncodeResult::skipped();
            result.skip_reason = *reason;
            return result;
          }
        }
      }
    }
    // Checked once per line, and at least every 200 ms while ffmpeg is quiet.
    if (flags.force_stopping) return force_stop();
    // No output is read while paused. A force stop also ends the pause, and the child is resumed
    // before it is killed.
    if (flags.paused) {
      child->suspend();
      while (flags.paused && !flags.force_stopping) std::this_thread::sleep_for(200ms);
      child->resume();
      if (flags.force_stopping) return force_stop();
    }
  }
  const int ret = child->wait();
  std::error_code ec;
  // An exit code of 0 is not enough, the file must exist too. With `ec` given, an error in the
  // check counts as a missing file instead of throwing.
  const bool failed = ret != 0 || !fs::exists(planned.written_file, ec);

  if (failed && plan.cuda_pipeline && !flags.force_stopping) {
    // The next attempt runs inside this call, while this guard is still alive, so the partial file
    // has to go before that attempt starts.
    cleanup.remove_now();
    const std::string reason = tail.empty() ? "FFmpeg exit code " + std::to_string(ret)
                                            : first_meaningful_error_line(tail.failure_text());
    // A count of 0 repeats the attempt with GPU decoding still asked for and sets the count to 1.
    // A failure at 1 clears gpu_decode_scale instead and leaves the count alone.
    const long long retries = plan.cuda_retry_count;
    EncodePlan retry_plan = plan;
    retry_plan.delay = 0;
    retry_plan.cuda_pipeline = false;
    // Without the NVIDIA driver a second CUDA run fails the same way: straight to the fallback.
    if (retries <= 0 && !nvidia_driver_missing(tail.failure_text())) {
      logs.log("⚠️ CUDA startup failed for " + file_name + ": " + reason);
      logs.log("🔄 Retrying the CUDA pipeline once before using CPU fallback.");
      std::this_thread::sleep_for(500ms);
      retry_plan.cuda_retry_count = 1;
    } else {
      logs.log(std::string(retries <= 0 ? "⚠️ CUDA startup failed for "
                                        : "⚠️ CUDA retry failed for ") +
               file_name + ": " + reason);
      logs.log("↩️ Retrying with CPU decode/scale so the queue can continue.");
      retry_plan.gpu_decode_scale = false;
    }
    const AttemptPlan retry = AttemptPlan::of(retry_plan);
    // The command cannot simply be run again, because it was built from the old plan; the nested
    // call works from the changed one.
    return encode_one_file(src_path, destination_base, &retry);
  }

  if (failed) {
    const std::string failure = tail.failure_text();
    const std::string reason = first_meaningful_error_line(failure);
    logs.log("❌ Error during encoding: " + file_name + (reason.empty() ? "" : " — " + reason));
    // A failed removal is only logged; the result still carries ffmpeg's own failure text.
    if (auto error = cleanup.remove_now())
      logs.log("⚠️ Could not remove failed partial output: " + *error);
    return EncodeResult::failed(failure);
  }

  // Here ffmpeg's file is only the base from which the stage makes output_file. The stage returns
  // a text on failure and nothing on success, and a stage that is not set counts as a failure.
  if (planned.dynamic_hdr) {
    std::optional<std::string> failure;
    if (stages_.postprocess_dynamic_hdr) {
      DynamicHdrRequest request{planned.written_file, planned.output_file, src_path,
                                planned.probe,        plan.hdr_mode,       plan};
      failure = stages_.postprocess_dynamic_hdr(request);
    } else {
      failure = "Dynamic HDR post-processing is not available in this build.";
      logs.log("❌ " + file_name + ": dynamic HDR post-processing is not available.");
    }
    cleanup.remove_now();  // the base file goes in every case
    if (failure) return EncodeResult::failed(*failure);
    // The size check looks at the finished file, as the base is already gone. The branch below
    // checks before the move, so a kept original means nothing is put in place.
    if (auto kept = keep_original_if_larger(planned, planned.output_file, file_name)) return *kept;
  } else if (auto kept = keep_original_if_larger(planned, planned.written_file, file_name)) {
    cleanup.remove_now();
    return *kept;
  } else if (auto error = move_into_place(planned.written_file, planned.output_file)) {
    logs.log("❌ Could not move the finished output into place for " + file_name + ": " + *error);
    return EncodeResult::failed("Could not move the finished output into place: " + *error);
  } else {
    // The file now has its final name, so the guard lets go of it. When the move fails, the guard
    // stays in charge of the partial file.
    cleanup.release();
  }

  deps_.progress.set_progress_state(100.0, "100.0%", std::nullopt);
  EncodeResult result = EncodeResult::encoded(path_to_utf8(planned.output_file));
  // The probe is moved out only here, because the dynamic HDR request above still reads it.
  // `planned` must not be used for it afterwards.
  result.source_record = std::move(planned.probe);
  result.expectation = planned.expectation;
  // The dynamic-HDR stage has just read its metadata back from the finished file.
  result.expectation->dynamic_metadata_confirmed = planned.dynamic_hdr;
  return result;
}

}  // namespace trevana
