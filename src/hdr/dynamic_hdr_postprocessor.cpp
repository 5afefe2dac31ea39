/*
 * Runs a chain of external tools that moves dynamic HDR metadata from a source into an encoded
 * video. postprocess_dynamic_hdr extracts base.hevc from the encode and source.hevc from the
 * source, takes the metadata out of the latter, injects it into the former to get tagged.hevc, and
 * remuxes that with the base file's other streams. The result goes to a PendingOutput, which is
 * validated and then renamed. The steps consume one another's files, so their order matters, and
 * the first failure text ends the run. Scope-bound objects clean up on early returns and
 * exceptions.
 */
#include "hdr/dynamic_hdr_postprocessor.h"

#include <string>
#include <system_error>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "engine/output_paths.h"
#include "engine/recording_tags.h"
#include "hdr/hdr_command_runner.h"
#include "hdr/hdr_stream_validation.h"
#include "hdr/hdr_tool_paths.h"
#include "hdr/hdr_workspace.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MODE_HDR10_PLUS = "HDR10+";
constexpr std::string_view EXTRACT_DESCRIPTION = "Extracting the encoded HEVC stream";
constexpr std::string_view REMUX_DESCRIPTION =
    "Remuxing dynamic HDR video with audio, subtitles, and chapters";
constexpr std::string_view TIMING_DESCRIPTION = "Restoring frame timing of the tagged video stream";

// Logs the status line; returns the failure text.
std::optional<std::string> fail(ActivityLog& logs, const std::string& failure_text,
                                const std::string& status_line) {
  logs.log(status_line);
  return failure_text;
}

// A trim or a frame-rate conversion moves pictures against the per-picture metadata.
bool timeline_changed(const EncodePlan& plan) {
  // Cutting 2 seconds from the start of a 25 fps video, for example, would put the metadata 50
  // pictures out of step. Only the plan's text is compared, so a frame rate other than "Original"
  // counts as a change even if it equals the source's rate.
  return plan.clip_enabled || plan.framerate != "Original";
}

// An empty type reads as "sdr", which neither metadata path accepts, so a source without a
// detected type is refused.
std::string source_hdr_type(const ProbeRecord& probe) {
  return probe.hdr_type.empty() ? "sdr" : probe.hdr_type;
}

// The hidden file the final output is written to before it is complete and verified. Removed on
// every path that does not rename it into place.
class PendingOutput {
 public:
  // The name is registered before a tool creates the file, so there is no moment when the file
  // exists but the registry does not know it. The registry may be null.
  PendingOutput(const fs::path& output_file, TemporaryOutputs* registry)
      : path_(hidden_partial_file(output_file)), registry_(registry) {
    if (registry_) registry_->add(path_);
  }
  // Does nothing after remove_now or a successful move_to. The error_code form of remove keeps a
  // file-system error from throwing while an exception is already unwinding.
  ~PendingOutput() {
    if (!armed_) return;
    std::error_code ec;
    fs::remove(path_, ec);
    if (registry_) registry_->remove(path_);
  }
  // A copy would delete and unregister the same path a second time.
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const fs::path& path() const { return path_; }

  // Deletes the file now; the error text when that fails.
  std::optional<std::string> remove_now() {
    // Disarming first means the destructor does not try again, even if this delete fails. A file
    // that was never created is no error, since the tool may have failed before opening it.
    armed_ = false;
    if (registry_) registry_->remove(path_);
    std::error_code ec;
    if (fs::exists(path_, ec) && !fs::remove(path_, ec) && ec) return ec.message();
    return std::nullopt;
  }
  // Renames the file to `output_file`; the error text when that fails (the file is then deleted).
  std::optional<std::string> move_to(const fs::path& output_file) {
    // On failure armed_ stays true, and that is what makes the destructor delete and unregister
    // the file.
    if (auto error = move_into_place(path_, output_file)) return error;
    armed_ = false;
    if (registry_) registry_->remove(path_);
    return std::nullopt;
  }

 private:
  fs::path path_;
  TemporaryOutputs* registry_;
  bool armed_ = true;
};

}  // namespace

// deps_ holds the log by reference and the registry by plain pointer, so both must outlive this
// object.
DynamicHdrPostProcessor::DynamicHdrPostProcessor(DynamicHdrDependencies deps)
    : deps_(std::move(deps)) {}

std::optional<fs::path> DynamicHdrPostProcessor::tool_path(std::string_view base_name) const {
  return find_hdr_tool(deps_.base_dir, base_name);
}

// An empty result means success, here and in the other steps, which is why callers write "if (auto
// failure = ...) return failure".
std::optional<std::string> DynamicHdrPostProcessor::run_command(const HdrCommand& argv,
                                                                std::string_view description) {
  return run_hdr_command(deps_.logs, argv, description);
}

std::optional<std::string> DynamicHdrPostProcessor::extract_hevc_stream(const fs::path& input,
                                                                        const fs::path& output) {
  return run_command(hevc_extract_command(deps_.ffmpeg_path, input, output), EXTRACT_DESCRIPTION);
}

std::optional<std::string> DynamicHdrPostProcessor::validate_stream(const fs::path& final_output,
                                                                    std::string_view hdr_mode,
                                                                    const fs::path& tool,
                                                                    const fs::path& workspace) {
  return validate_dynamic_hdr_stream(deps_.logs, deps_.ffmpeg_path, final_output, hdr_mode, tool,
                                     workspace);
}

void DynamicHdrPostProcessor::remove_intermediate(const fs::path& path) {
  remove_hdr_intermediate(path);
}

// Works on the file under its hidden name, while the messages use the name of output_file, which
// the user knows. It returns nothing because a wrong date must not fail an otherwise finished
// output.
void DynamicHdrPostProcessor::keep_recording_date(const fs::path& written,
                                                  const RecordingTags& recording,
                                                  const fs::path& output_file) {
  const std::optional<std::string> date = matroska_date_text(recording.recorded);
  if (!date) return;
  const std::string name = path_to_utf8(output_file.filename());
  const auto tool = tool_path(MKVPROPEDIT);
  if (!tool) {
    deps_.logs.log("⚠️ " + name + ": mkvpropedit is missing from this installation, so the " +
                   "output is dated when it was written instead of when it was recorded.");
    return;
  }
  const ProcessResult result = run_process(mkv_date_command(*tool, written, *date));
  if (!result.ok()) {
    // A program that never started has no output, so the start error is shown in its place.
    deps_.logs.log("⚠️ " + name + ": the recording date could not be written: " +
                   output_tail(result.started ? result.output : result.start_error, 1));
  }
}

std::optional<std::string> DynamicHdrPostProcessor::postprocess_dynamic_hdr(
    const DynamicHdrRequest& request) {
  ActivityLog& logs = deps_.logs;
  const bool hdr10_plus = request.hdr_mode == MODE_HDR10_PLUS;

  // Checks that need no work, in this order.
  const auto hdr10plus_tool = tool_path(HDR10PLUS_TOOL);
  // A missing tool is not yet a failure: only the one the chosen mode uses is required below, so
  // an HDR10+ run does not need dovi_tool.
  const auto dovi_tool = tool_path(DOVI_TOOL);
  const auto mkvmerge = tool_path(MKVMERGE);
  if (hdr10_plus && !hdr10plus_tool) {
    const std::string text = "HDR10+ output needs hdr10plus_tool, but it is missing";
    return fail(logs, text, "❌ " + text + " from this installation.");
  }
  // Every mode other than HDR10+ takes the Dolby Vision path, so it needs dovi_tool.
  if (!hdr10_plus && !dovi_tool) {
    const std::string text = "Dolby Vision output needs dovi_tool, but it is missing";
    return fail(logs, text, "❌ " + text + " from this installation.");
  }
  // The extension keeps its dot and is lower-cased, so "Film.MKV" passes as ".mkv" and ".webm" is
  // refused.
  const std::string container = to_lower_ascii(path_to_utf8(request.output_file.extension()));
  if (container != ".mp4" && container != ".mov" && container != ".mkv") {
    const std::string text =
        "Dynamic HDR output is not supported in " +
        (container.empty() ? std::string("the selected container") : container);
    return fail(logs, text, "❌ " + text + ".");
  }
  // Matroska is written by mkvmerge; MP4 and MOV take their video timing from it (see
  // timed_video_command), so every container needs it.
  if (!mkvmerge) {
    // The last branch can only be MP4, because other containers were refused above.
    const std::string text = (container == ".mkv"   ? "MKV"
                              : container == ".mov" ? "MOV"
                                                    : "MP4") +
                             std::string(" dynamic HDR output needs mkvmerge, but it is missing");
    return fail(logs, text, "❌ " + text + " from this installation.");
  }
  const std::string source_type = source_hdr_type(request.probe);
  const bool retimed = timeline_changed(request.plan);

  const fs::path output_folder = request.output_file.parent_path();
  // The optional lets the constructor run inside the try block while the folder lives until the
  // function returns. Only a filesystem_error becomes a failure text here; other exceptions pass
  // through.
  std::optional<HdrWorkspace> workspace;
  try {
    workspace.emplace(output_folder);
  } catch (const fs::filesystem_error& e) {
    const std::string text = "Could not create the dynamic HDR workspace in " +
                             path_to_utf8(output_folder) + ": " + e.code().message();
    return fail(logs, text, "❌ " + text + ".");
  }
  const HdrWorkspace& ws = *workspace;
  const fs::path base_hevc = ws / "base.hevc";
  const fs::path source_hevc = ws / "source.hevc";
  const fs::path tagged_hevc = ws / "tagged.hevc";

  // The base stream is extracted before the source is judged, as the order of work is fixed.
  if (auto failure = extract_hevc_stream(request.base_file, base_hevc)) return failure;
  const fs::path source_path = path_from_utf8(request.src_path);

  if (hdr10_plus) {
    if (source_type != "hdr10_plus")
      return fail(logs, "HDR10+ analysis/authoring is not available",
                  "❌ This source has no HDR10+ metadata to retain. The app will not fake HDR10+ "
                  "by relabeling static HDR10.");
    if (retimed)
      return fail(logs, "HDR10+ metadata no longer aligns after trimming or frame-rate conversion",
                  "❌ HDR10+ metadata is frame-aligned; trimming or changing frame rate requires "
                  "re-authoring it.");
    const fs::path metadata = ws / "hdr10plus.json";
    if (auto failure = extract_hevc_stream(source_path, source_hevc)) return failure;
    if (auto failure =
            run_command(hdr10plus_extract_command(*hdr10plus_tool, source_hevc, metadata),
                        "Extracting source HDR10+ metadata"))
      return failure;
    // An extracted stream is a copy of the whole video track, so each is dropped once used; on
    // this path the workspace holds at most two such streams at a time.
    remove_intermediate(source_hevc);
    if (auto failure =
            run_command(hdr10plus_inject_command(*hdr10plus_tool, base_hevc, metadata, tagged_hevc),
                        "Injecting HDR10+ metadata"))
      return failure;
    remove_intermediate(base_hevc);
  } else {
    if (source_type != "dolby_vision" || retimed)
      return fail(logs, "Dolby Vision RPU metadata cannot be realigned",
                  "❌ Dolby Vision metadata is frame-aligned; trimming or changing frame rate "
                  "requires re-authoring it.");
    const fs::path converted = ws / "source_profile81.hevc";
    const fs::path rpu = ws / "RPU.bin";
    if (auto failure = extract_hevc_stream(source_path, source_hevc)) return failure;
    if (auto failure =
            run_command(dovi_convert_command(*dovi_tool, dovi_conversion_mode(request.probe),
                                             source_hevc, converted),
                        "Preserving source Dolby Vision metadata as profile 8.1"))
      return failure;
    // The base, source and converted streams stand together until this point, so this is where the
    // workspace needs the most disk space.
    remove_intermediate(source_hevc);
    // The RPU comes from the converted stream, not from source_hevc, so the metadata that gets
    // injected is already in profile 8.1 form.
    if (auto failure = run_command(dovi_extract_rpu_command(*dovi_tool, converted, rpu),
                                   "Extracting source Dolby Vision metadata"))
      return failure;
    remove_intermediate(converted);
    if (auto failure = run_command(dovi_inject_rpu_command(*dovi_tool, base_hevc, rpu, tagged_hevc),
                                   "Injecting Dolby Vision metadata"))
      return failure;
    remove_intermediate(base_hevc);
  }

  // A changed frame rate was refused above, so the source's rate is the output's.
  const std::string fps = dynamic_hdr_fps_text(dynamic_hdr_output_fps(request.probe));
  // Created only now, since the earlier steps write nothing but workspace files. Being declared
  // after the workspace, it is destroyed before it.
  PendingOutput pending(request.output_file, deps_.temporaries);
  std::optional<std::string> remux_failure;
  const RecordingTags& recording = request.probe.recording_tags;
  if (container == ".mkv") {
    remux_failure = run_command(
        mkv_remux_command(*mkvmerge, pending.path(), fps, tagged_hevc, request.base_file),
        REMUX_DESCRIPTION);
    // The date is set before validation, so the file that is checked is exactly the one that gets
    // renamed.
    if (!remux_failure) keep_recording_date(pending.path(), recording, request.output_file);
  } else {
    // A raw HEVC stream has no container timestamps. mkvmerge first wraps it at the known frame
    // rate, and ffmpeg then copies the timed track into the MP4 or MOV.
    const fs::path timed_video = ws / "tagged.mkv";
    remux_failure = run_command(timed_video_command(*mkvmerge, timed_video, fps, tagged_hevc),
                                TIMING_DESCRIPTION);
    if (!remux_failure) {
      remove_intermediate(tagged_hevc);
      remux_failure =
          run_command(mp4_remux_command(deps_.ffmpeg_path, timed_video, request.base_file,
                                        pending.path(), recording_tag_args(recording, container)),
                      REMUX_DESCRIPTION);
      // Runs whether or not the remux succeeded, as nothing later reads this file.
      remove_intermediate(timed_video);
    }
  }
  // The partial output is deleted here instead of being left to the destructor so that a failed
  // delete can be logged. The caller still gets the remux failure, not the delete error.
  if (remux_failure) {
    if (auto error = pending.remove_now())
      logs.log("⚠️ Could not remove failed dynamic-HDR output: " + *error);
    return remux_failure;
  }
  // For MP4 and MOV the file is already gone, and remove_intermediate ignores that.
  remove_intermediate(tagged_hevc);

  // The dereference is valid because the tool for the chosen mode was checked at the start.
  const fs::path& checker = hdr10_plus ? *hdr10plus_tool : *dovi_tool;
  if (auto failure = validate_stream(pending.path(), request.hdr_mode, checker, ws.path())) {
    if (auto error = pending.remove_now())
      logs.log("⚠️ Could not remove invalid dynamic-HDR output: " + *error);
    return failure;
  }
  // Renaming comes last, after validation. If it fails, pending is still armed and deletes the
  // hidden file on return.
  if (auto error = pending.move_to(request.output_file)) {
    const std::string text = "Could not move the finished output into place: " + *error;
    return fail(logs, text,
                "❌ Could not move the finished dynamic-HDR output into place: " + *error);
  }
  return std::nullopt;
}

}  // namespace trevana
