#include "engine/subtitle_job.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "engine/output_paths.h"
#include "engine/subtitle_retiming.h"
#include "engine/subtitles.h"
#include "engine/trim.h"
#include "policy/record_values.h"

namespace trevana {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

SubtitleWorkspace::SubtitleWorkspace(TemporaryOutputs* registry, fs::path folder)
    : registry_(registry), folder_(std::move(folder)) {
  if (registry_) registry_->add(folder_);
}

SubtitleWorkspace& SubtitleWorkspace::operator=(SubtitleWorkspace&& other) noexcept {
  if (this != &other) {
    remove();
    registry_ = other.registry_;
    folder_ = std::move(other.folder_);
    other.folder_.clear();
  }
  return *this;
}

SubtitleWorkspace::~SubtitleWorkspace() { remove(); }

void SubtitleWorkspace::remove() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  if (registry_) registry_->remove(folder_);
  folder_.clear();
}

namespace {

std::string file_name_of(const fs::path& path) { return path_to_utf8(path.filename()); }

// Why the manual file is not among the planned files, or nothing when it is (or none is set).
std::optional<std::string> manual_file_problem(const fs::path& source, const EncodePlan& plan) {
  const std::string setting(trim(plan.manual_subtitle_file));
  if (setting.empty()) return std::nullopt;
  const fs::path file = path_from_utf8(setting);
  if (!is_subtitle_file_name(file)) return "it is not a .srt, .ass, .ssa or .vtt file";
  if (!manual_subtitle_for(source, setting)) return "it is named after another video";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "it does not exist";
  return std::nullopt;
}

// The first subtitle stream of the source that the subtitles filter can draw (a text one), by its
// place among the source's subtitle streams.
std::optional<int> first_text_subtitle_stream(const ProbeRecord& probe) {
  int position = 0;
  for (const json& stream : probe.subtitle_streams) {
    if (is_text_subtitle_codec(record_values::member_text(stream, "codec_name").value_or("")))
      return position;
    ++position;
  }
  return std::nullopt;
}

// A name in the workspace that no earlier copy of this job has: two files may sanitise to one name
// ("a b.srt" and "a_b.srt"), and each needs a copy of its own.
std::string unused_name(const std::string& wanted, std::vector<std::string>& used) {
  std::string name = wanted;
  const fs::path as_path = path_from_utf8(wanted);
  for (int n = 2; std::find(used.begin(), used.end(), name) != used.end(); ++n)
    name =
        path_to_utf8(as_path.stem()) + "-" + std::to_string(n) + path_to_utf8(as_path.extension());
  used.push_back(name);
  return name;
}

bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

SubtitleJob prepare_subtitle_job(const SubtitleJobInputs& in, ActivityLog& log,
                                 TemporaryOutputs* temporaries) {
  SubtitleJob job;
  const std::string& mode = in.plan.subtitle_mode;
  if ((mode != "embed" && mode != "burn") || in.plan.audio_only) return job;
  const bool burn = mode == "burn";
  const std::string source_name = file_name_of(in.source);
  const auto note = [&](const std::string& text) { job.log_lines.push_back(text); };

  if (auto problem = manual_file_problem(in.source, in.plan)) {
    note("⚠️ " + source_name + ": the manual subtitle file " +
         file_name_of(path_from_utf8(in.plan.manual_subtitle_file)) + " is not used: " + *problem +
         ".");
  }
  std::vector<SidecarSubtitle> files = planned_subtitle_files(in.source, in.plan);
  if (!burn && !text_subtitle_codec_for(in.output_extension)) {
    const json& own = in.probe.subtitle_streams;
    std::string dropped;
    if (!files.empty()) dropped = std::to_string(files.size()) + " subtitle file(s)";
    if (!own.empty())
      dropped += (dropped.empty() ? "" : ", ") + std::to_string(own.size()) +
                 " subtitle track(s) of the source";
    if (!dropped.empty())
      note("⚠️ " + source_name + ": " + in.output_extension +
           " files cannot hold subtitle tracks; not embedded: " + dropped + ".");
    return job;
  }

  ClipRange trim;
  if (in.plan.clip_enabled) trim = corrected_clip_range(in.plan.clip_start, in.plan.clip_end);
  const bool trimmed = trim.start > 0 || trim.end > trim.start;
  job.trim_start = trim.start;
  // The part of the source's time line the output holds: an embedded track keeps to it.
  double kept_end = trim.end > trim.start ? trim.end : 0.0;
  const double duration = in.probe.duration;
  if (kept_end == 0.0 && duration > trim.start) kept_end = duration;

  const fs::path workspace =
      hidden_subtitle_folder(in.output_file.parent_path(), path_to_utf8(in.output_file.stem()));
  bool workspace_made = false;
  int copies = 0;
  std::vector<std::string> copy_names;
  const bool sanitize = in.plan.sanitize_subtitles;
  std::vector<SidecarSubtitle> usable;
  std::vector<std::string> usable_names;  // as the user knows them (copies have our names)
  for (SidecarSubtitle file : files) {
    if (burn && !usable.empty()) break;
    const auto leave_out = [&](const std::string& reason) {
      note("⚠️ " + source_name + ": " + file_name_of(file.path) + " left out: " + reason + ".");
    };
    const Utf8Text text = ensure_utf8_encoding(file.path);
    if (!text.ok) {
      leave_out(text.error);
      continue;
    }
    // A copy when ffmpeg could not read the file right as it is: another text encoding, or (for
    // a track of its own) cues outside the output's time line, which must move to the trimmed
    // one and must not stretch the output past its video. The burn filter draws only on the
    // pictures there are and moves them to the source's time (see burn_subtitles_filter).
    const bool convert = text.encoding != "utf-8" && text.encoding != "utf-8-sig";
    std::optional<RetimedSubtitle> moved;
    if (!burn) {
      moved = retime_subtitle_text(text.text, file.format, trim.start, kept_end);
      if (!moved->changed) moved.reset();
    }
    // A name with other characters than letters, digits, "_", "." and "-" is read from a copy
    // under its sanitised name when the plan asks for it; the user's file keeps its name.
    const std::string clean_name = sanitized_subtitle_name(file.path);
    const bool rename = sanitize && clean_name != file_name_of(file.path);
    fs::path readable = file.path;
    if (convert || moved || rename) {
      if (moved && moved->cues == 0) {
        leave_out(trimmed ? "no subtitle of it falls inside the trimmed range"
                          : "all its subtitles come after the end of the video");
        continue;
      }
      const std::string& content = moved ? moved->text : text.text;
      readable = workspace / path_from_utf8(unused_name(
                                 rename ? clean_name : std::to_string(++copies) + "." + file.format,
                                 copy_names));
      if (!in.dry_run) {
        std::error_code ec;
        if (!workspace_made) {
          fs::create_directories(workspace, ec);
          job.workspace = SubtitleWorkspace(temporaries, workspace);
          workspace_made = true;
        }
        if (!write_text(readable, content)) {
          leave_out("its UTF-8 copy could not be written in " + path_to_utf8(workspace));
          continue;
        }
        if (rename) {
          log.debug("✅ Sanitized subtitle name for this encode: " + file_name_of(file.path) +
                    " → " + file_name_of(readable));
        }
      }
    }
    // ffprobe reads the copy the encode will read; a dry run has none and asks about the file.
    if (!has_subtitle_stream(in.ffprobe, in.dry_run ? file.path : readable, log)) {
      leave_out("ffmpeg finds no subtitles in it");
      continue;
    }
    usable_names.push_back(subtitle_file_label(file));
    file.path = readable;
    usable.push_back(std::move(file));
  }

  if (burn) {
    if (!usable.empty()) {
      job.burn = BurnSource{usable.front().path, std::nullopt};
      note("💬 " + source_name + ": burning " + usable_names.front() + " into the picture.");
    } else if (const std::optional<int> stream = first_text_subtitle_stream(in.probe)) {
      job.burn = BurnSource{in.source, stream};
      note("ℹ️ " + source_name +
           ": no subtitle file beside it; burning its own subtitle track " +
           std::to_string(*stream + 1) + " instead.");
    } else {
      note("⚠️ " + source_name +
           ": no subtitle file to burn; the output has no burned subtitles.");
    }
    return job;
  }

  if (usable.empty()) {
    if (files.empty()) note("ℹ️ " + source_name + ": no subtitle files beside it to embed.");
    return job;
  }
  std::string names;
  for (const std::string& name : usable_names) names += (names.empty() ? "" : ", ") + name;
  note("💬 " + source_name + ": embedding " + names + ".");
  job.embed = std::move(usable);
  return job;
}

}  // namespace trevana
