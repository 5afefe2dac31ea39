// The speed choices each encoder offers, partly read from the installed ffmpeg.
//
// Software, NVENC, AMF and VideoToolbox encoders have fixed lists. QSV and VAAPI differ between
// ffmpeg builds and drivers, so their choices come from ffmpeg's help for the encoder
// ("-hide_banner -h encoder=NAME"). Each encoder's answer is read once and kept for the life of the
// component (also an empty answer and a failed query, which is noted in the debug log). VAAPI
// builds that report their own speed names (none of "speed", "balanced", "quality") have those
// names entered into the VAAPI speed factor table, so the quality plan can rate them.
//
// Threads: every member may be called from any thread. The first query of an encoder blocks its
// caller for the ffmpeg run (at most 8 seconds); callers asking for the same encoder meanwhile wait
// for that run instead of starting their own. update_available_presets writes a setting and so
// belongs to the UI thread, like every settings write.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

class ActivityLog;
class Settings;
class SpeedFactorTable;

// The fixed speed choices of an encoder name (exact, lower-cased), in display order; empty for a
// name without a fixed list.
std::vector<std::string> fixed_encoder_speeds(std::string_view encoder);

// Preset names from ffmpeg's help text for one encoder, in ffmpeg's order. The "-preset" option
// line (two blanks, "-preset", white space) opens the section; the next option line (two blanks,
// "-", a non-blank) closes it; inside, each named constant line (exactly five blanks, a name, white
// space, an optionally signed integer, white space) gives its name.
std::vector<std::string> parse_encoder_preset_names(std::string_view help_text);

class EncoderPresets {
 public:
  static constexpr std::chrono::seconds QUERY_TIMEOUT{8};

  // `log` must outlive the component. `vaapi_table` receives VAAPI speed names (the process-wide
  // table unless a test passes its own).
  EncoderPresets(std::filesystem::path ffmpeg_path, ActivityLog& log);
  EncoderPresets(std::filesystem::path ffmpeg_path, ActivityLog& log,
                 SpeedFactorTable& vaapi_table);
  EncoderPresets(const EncoderPresets&) = delete;
  EncoderPresets& operator=(const EncoderPresets&) = delete;

  // Preset names ffmpeg reports for the encoder (a copy of the cached list). A failure to run
  // ffmpeg, or a time-out, writes "Could not query {encoder} speed presets: {error}" to the debug
  // log and caches an empty list. The exit status is not inspected (the help is printed either
  // way).
  std::vector<std::string> query_encoder_preset_names(std::string_view encoder);

  // Speed choices for the encoder, in display order (family by the lower-cased name):
  // NVENC "Auto", "P1".."P7"; "libx264"/"libx265" their fixed list; QSV the names of "veryfast" ..
  // "veryslow" that ffmpeg reported, else "medium"; VAAPI "speed"/"balanced"/"quality" as reported,
  // else every reported name (entered into the VAAPI factor table), else "Auto"; any other encoder
  // its fixed list, or "medium" for an unknown name.
  std::vector<std::string> available_encoder_speeds(std::string_view encoder);

  // Keeps the `preset` setting valid for the encoder and returns the choices the speed control is
  // to show. A current value that matches a choice ignoring case is rewritten in the choice's
  // spelling ("p4" -> "P4"); one that matches none becomes "Auto" when offered, else "medium" when
  // offered, else the first choice. UI thread.
  std::vector<std::string> update_available_presets(Settings& settings, std::string_view encoder);

  const std::filesystem::path& ffmpeg_path() const { return ffmpeg_path_; }

 private:
  // The names ffmpeg reports; on failure none, and `failure` says why. Writes no log line.
  std::vector<std::string> run_query(const std::string& encoder, std::string& failure);

  const std::filesystem::path ffmpeg_path_;
  ActivityLog& log_;
  SpeedFactorTable& vaapi_table_;
  // Guards only the map; a query runs outside the lock and publishes through its future.
  std::mutex cache_mutex_;
  std::map<std::string, std::shared_future<std::vector<std::string>>, std::less<>> cache_;
};

}  // namespace trevana
