// Media probing: everything the program knows about a source or an output file comes from ffprobe.
//
// `MediaProber` owns the four probing operations and the records they produce:
//   - ffprobe_full_info: the raw probe, ffprobe's JSON document (format, streams, the frames of the
//     first second, chapters) as nested objects and lists;
//   - ffprobe_info: the probe record (policy/probe_record.h) that the encode job and the policy
//     rules read;
//   - quick_probe: the quick record a queue item keeps (and the state file stores) as its source
//     information; it always holds every key of QUICK_RECORD_KEYS;
//   - get_video_duration: the container duration from a separate, cheap ffprobe call.
//
// Errors: nothing throws. A failed probe gives an empty object (raw probe), an unprobed record, the
// defaults (quick record) or nullopt (duration), plus the debug lines documented on each member.
//
// Threads: a MediaProber holds no mutable state; every call starts its own ffprobe child and
// blocks the calling thread until it ends or its time-out expires, so any number of threads may
// probe at once. Debug lines go through the ActivityLog, which waits for the UI thread: do not
// call from a task that the UI thread is running for another thread that waits on it.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/probe_record.h"

namespace trevana {

class ActivityLog;

// Keys of the quick record, in their order. Items stored by older versions lack
// "recording_tags"; readers take that as a source without such tags.
// clang-format off
inline constexpr std::array<std::string_view, 35> QUICK_RECORD_KEYS = {
    "codec", "res", "width", "height", "bitrate", "bitrate_k", "format", "duration",
    "display_width", "display_height", "video_bitrate", "pix_fmt", "bit_depth", "chroma",
    "hdr_type", "is_hdr", "color_primaries", "color_transfer", "color_space", "color_range",
    "field_order", "fps", "rotation", "audio_streams", "subtitle_streams", "has_chapters",
    "has_mastering_display", "mastering_max_luminance", "mastering_min_luminance", "max_cll",
    "max_fall", "dolby_vision_profile", "dolby_vision_level", "dolby_vision_compatibility_id",
    "recording_tags"};
// clang-format on

// Builds the probe record from a raw probe. An empty raw probe (ffprobe found nothing it could
// read) gives an unprobed record. Throws std::runtime_error when a value that must be a number is
// not one (a "bit_rate" or "duration" text that does not read as a number, for example).
ProbeRecord build_probe_record(const nlohmann::ordered_json& raw_probe);

// Builds the quick record from a probe record (an unprobed one when probing failed); every key of
// QUICK_RECORD_KEYS is filled, with its default where the probe record lacks the value. Never
// throws.
nlohmann::ordered_json build_quick_record(const ProbeRecord& probe_record);

// True when a probe record describes a video that ffprobe can read: a video stream with a size,
// in a container that is not a single picture (image files, ffprobe's picture "pipes") nor text
// drawn as pictures (the "tty" reader takes .nfo and ANSI-art files).
bool record_shows_video(const ProbeRecord& record);

// The failure of a source that ffprobe cannot read as a video: it is not queued, and an item that
// holds one anyway fails at once with this text, without retries.
inline constexpr std::string_view NOT_A_READABLE_VIDEO = "Not a video file ffprobe can read";

// Time-outs of the ffprobe calls. Tests shorten them; the program uses the defaults.
struct ProbeTimeouts {
  std::chrono::milliseconds full_probe{std::chrono::seconds(5)};
  std::chrono::milliseconds duration{std::chrono::seconds(15)};
  std::chrono::milliseconds duration_retry{std::chrono::seconds(60)};  // after a time-out
};

class MediaProber {
 public:
  // `log` must outlive the prober. `ffprobe_path` is used as given (the installation folder's
  // ffprobe, resolved at start-up).
  MediaProber(ActivityLog& log, std::filesystem::path ffprobe_path, ProbeTimeouts timeouts = {});

  // Raw probe of the file, or an empty object when ffprobe cannot be started, times out, or prints
  // no valid JSON object. The exit status is not inspected (ffprobe may fail late and still have
  // printed a usable document). Writes no log line.
  nlohmann::ordered_json ffprobe_full_info(const std::filesystem::path& filepath) const;

  // Probe record of the file, unprobed when probing failed. A document with values that cannot be
  // read also gives an unprobed record and the debug line "ffprobe_info error: {e}".
  ProbeRecord ffprobe_info(const std::filesystem::path& filepath) const;

  // Quick record of the file; never empty (see build_quick_record).
  nlohmann::ordered_json quick_probe(const std::filesystem::path& filepath) const;

  // A second opinion for a file the full probe found nothing in, which may also mean that ffprobe
  // did not answer within the full probe's short time-out (a busy computer, a slow drive): the
  // streams and the container only, with the long time-out. The probe record of what ffprobe
  // answered (unprobed when it read nothing), or nothing when ffprobe did not start or answer in
  // time. Writes no log line.
  std::optional<ProbeRecord> confirm_probe_record(const std::filesystem::path& filepath) const;

  // Container duration in seconds (may be 0, which callers treat like nothing), or nullopt. A
  // first run that times out is retried once with the longer time-out. Debug lines:
  //   "ffprobe duration timed out for {filepath}, retrying with longer timeout..."
  //   "ffprobe still failed on retry for {filepath}: {e}"
  //   "Error running ffprobe for duration on {filepath}: {e}"
  //   "ffprobe failed with code {returncode}: {stderr}"
  //   "ffprobe returned non-numeric duration for {filepath}: '{output}'"
  // An empty output gives nullopt without a line.
  std::optional<double> get_video_duration(const std::filesystem::path& filepath) const;

  // The argument lists (program first) of the two ffprobe calls, for logs and benchmarks.
  std::vector<std::string> full_probe_command(const std::filesystem::path& filepath) const;
  std::vector<std::string> duration_command(const std::filesystem::path& filepath) const;

  const std::filesystem::path& ffprobe_path() const { return ffprobe_path_; }
  const ProbeTimeouts& timeouts() const { return timeouts_; }

 private:
  ActivityLog& log_;
  const std::filesystem::path ffprobe_path_;
  const ProbeTimeouts timeouts_;
};

}  // namespace trevana
