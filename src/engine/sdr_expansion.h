// The filter that expands an SDR BT.709 picture into a 10-bit BT.2020/PQ (HDR10) presentation, and
// which form of it a given ffmpeg can run.
//
// The expansion is libplacebo's inverse tone mapping on a Vulkan device (the encode command opens
// one as "hdrvk"). Newer ffmpeg builds let libplacebo take frames from system memory; older ones
// (5.x) accept only Vulkan frames, and the frames must be uploaded before the filter and downloaded
// after it. Which form works is a property of the ffmpeg build, so it is decided once per ffmpeg
// path by a short real run (one 64x64 frame) and then kept.
//
// Threads: SdrExpansionProbe may be used from any thread; the first caller for a path runs the test
// (it blocks for a few seconds, at most the time-out), later and concurrent callers get its answer.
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

enum class SdrExpansionForm {
  // libplacebo takes software frames: "format=IN,libplacebo=...,format=OUT".
  SoftwareFrames,
  // libplacebo takes Vulkan frames only:
  // "format=IN,hwupload,libplacebo=...:format=OUT,hwdownload,format=OUT".
  VulkanUpload,
};

// libplacebo's options for the expansion.
inline constexpr std::string_view SDR_EXPANSION_LIBPLACEBO_OPTIONS =
    "colorspace=bt2020nc:color_primaries=bt2020:color_trc=smpte2084:range=tv:"
    "inverse_tonemapping=1:tonemapping=mobius";

// The filter chain for a source of that bit depth. IN is "yuv420p12le" above 10 bits,
// "yuv420p10le" above 8, else "yuv420p"; OUT is "yuv420p12le" above 10 bits, else "yuv420p10le".
std::string sdr_expansion_filter(int source_bit_depth, SdrExpansionForm form);

struct SdrExpansionSupport {
  SdrExpansionForm form = SdrExpansionForm::SoftwareFrames;
  // True when a test run with `form` succeeded. False when neither form ran (no Vulkan device, no
  // libplacebo, ffmpeg missing): `form` is then SoftwareFrames, and an encode that asks for the
  // expansion fails with ffmpeg's own message.
  bool verified = false;
  // What went wrong when nothing was verified (ffmpeg's last output lines or the start error).
  std::string detail;
};

// The test command for one form (program first): one generated 8-bit frame through the chain on a
// Vulkan device, to the null muxer.
std::vector<std::string> sdr_expansion_test_command(const std::filesystem::path& ffmpeg,
                                                    SdrExpansionForm form);

// Runs the test, uncached: the software form first, then the upload form.
SdrExpansionSupport probe_sdr_expansion_support(const std::filesystem::path& ffmpeg,
                                                std::chrono::milliseconds timeout);

class SdrExpansionProbe {
 public:
  static constexpr std::chrono::seconds DEFAULT_TIMEOUT{60};

  explicit SdrExpansionProbe(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
  SdrExpansionProbe(const SdrExpansionProbe&) = delete;
  SdrExpansionProbe& operator=(const SdrExpansionProbe&) = delete;

  // The decision for this ffmpeg, tested on first use and kept for the life of the object.
  SdrExpansionSupport support_for(const std::filesystem::path& ffmpeg);

 private:
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;  // guards the map only; a test runs outside it
  std::map<std::filesystem::path, std::shared_future<SdrExpansionSupport>> decisions_;
};

}  // namespace trevana
