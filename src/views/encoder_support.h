// The start-up check of the hardware encoders: which families the installed ffmpeg offers, and
// whether each offered one can really encode here. A family is tried with a one-frame encode of a
// generated picture, because ffmpeg lists NVENC whether or not an NVIDIA driver is installed
// ("Cannot load libcuda.so.1" only comes when it is used).
//
// It informs and never disables: a family missing from ffmpeg gets its warning line; one that
// ffmpeg offers but that cannot run gets a line with the reason, and its Hardware Target is marked
// unavailable with that reason (SettingsWeb::set_hardware_availability). An encode that picks it
// anyway fails in ffmpeg, and the queue runner stops at the first such failure.
//
// Threads: probe_encoder_support runs ffmpeg and blocks (a few seconds at most), so the window runs
// it on a thread of its own (EncoderSupportCheck) and applies the report on the UI thread; nothing
// is cached, so a driver installed since the last start is seen.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/constants.h"

namespace trevana {

class ActivityLog;
class UiTaskQueue;

inline constexpr std::string_view NVIDIA_ENCODERS_MISSING =
    "⚠️ NVIDIA GPU encoders not detected. Either the NVIDIA driver/libnvidia-encode isn’t "
    "installed or this ffmpeg was built without NVENC.";
inline constexpr std::string_view AMD_ENCODERS_MISSING =
    "⚠️ AMD GPU encoders not detected. On Windows you need AMF; on Linux you need VAAPI and an "
    "ffmpeg built with VAAPI.";
inline constexpr std::string_view INTEL_ENCODERS_MISSING =
    "⚠️ Intel QSV encoders not detected. Ensure proper drivers and ffmpeg built with QSV.";

// The warnings for an encoder list (ffmpeg's "-encoders" output, lower-cased), in the order
// NVIDIA, AMD, Intel. Each looks for its target's encoders in the encoder table: AMD for
// "h264_amf"/"hevc_amf" on Windows and for "h264_vaapi"/"hevc_vaapi" elsewhere.
std::vector<std::string> missing_encoder_warnings(std::string_view encoder_list, OsKind os);

// One hardware family of the Hardware Target list, and what the check found.
struct HardwareAvailability {
  std::string target;   // the Hardware Target: "Nvidia GPU", "AMD GPU", "Intel GPU"
  std::string encoder;  // the encoder tried (the family's first that ffmpeg offers)
  bool offered = false;  // ffmpeg's encoder list has one of the family
  bool runs = false;     // the trial encode succeeded
  std::string reason;    // why it cannot run, in plain words ("no NVIDIA driver is installed")
  std::string detail;    // ffmpeg's own line ("h264_nvenc: Cannot load libcuda.so.1")
};

// The Hardware Target a hardware encoder belongs to ("hevc_nvenc" -> "Nvidia GPU"); "" for a
// software encoder.
std::string hardware_target_of_encoder(std::string_view encoder);

// The trial: ffmpeg encodes one generated 256x256 frame with `encoder` and throws it away (VAAPI
// with the render device and the upload to it that the encoder needs). Program first.
std::vector<std::string> encoder_trial_command(const std::filesystem::path& ffmpeg_path,
                                               std::string_view encoder);

struct EncoderSupportReport {
  std::optional<std::string> list_error;  // "-encoders" could not run: nothing else was checked
  std::string encoder_list;               // lower-cased
  std::optional<std::string> hwaccels;    // "-hwaccels" output, or nothing when it failed
  std::string hwaccels_error;
  std::vector<HardwareAvailability> families;  // NVIDIA, AMD, Intel (none on macOS)
};

// Runs "-encoders", "-hwaccels" and the trial of every offered family. Writes nothing; never
// throws. `trial_timeout` bounds each trial; once `keep_going` (when given) turns false no
// further ffmpeg is started.
EncoderSupportReport probe_encoder_support(
    const std::filesystem::path& ffmpeg_path, OsKind os = CURRENT_OS,
    std::chrono::milliseconds trial_timeout = std::chrono::seconds(20),
    const std::atomic<bool>* keep_going = nullptr);

// Writes a report as the check does: "⚠️ Could not verify encoder support: {error}" when the list
// failed (and nothing else); the hwaccels list (or "⚠️ Could not query -hwaccels: {error}") to the
// debug log; the warning of each family ffmpeg does not offer, and "⚠️ {target} encoding cannot
// run on this computer: {reason} ({detail})." for each offered one whose trial failed; the encoder
// list and "✅ Encoder detection complete." to the debug log.
void report_encoder_support(const EncoderSupportReport& report, ActivityLog& logs, OsKind os);

// Both in a row, on the calling thread.
void check_encoder_support(const std::filesystem::path& ffmpeg_path, ActivityLog& logs,
                           OsKind os = CURRENT_OS);

// The check on a thread of its own: `start` returns at once; the report is written and handed to
// `apply` on the UI thread (a drain of `ui`) when it is ready. The destructor waits for the thread
// (ffmpeg runs only seconds; a program that is ending kills it first) and drops a report that has
// not been applied yet.
class EncoderSupportCheck {
 public:
  using Apply = std::function<void(const EncoderSupportReport&)>;
  EncoderSupportCheck(UiTaskQueue& ui, ActivityLog& logs, std::filesystem::path ffmpeg_path,
                      OsKind os, Apply apply);
  ~EncoderSupportCheck();
  EncoderSupportCheck(const EncoderSupportCheck&) = delete;
  EncoderSupportCheck& operator=(const EncoderSupportCheck&) = delete;

  void start();
  // True once the report has been applied on the UI thread.
  bool applied() const { return applied_->load(); }

 private:
  UiTaskQueue& ui_;
  ActivityLog& logs_;
  const std::filesystem::path ffmpeg_path_;
  const OsKind os_;
  Apply apply_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> applied_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace trevana
