/*
 * Builds the SDR to HDR10 filter chain in two forms and finds out which one an ffmpeg can run by
 * running each on a generated frame. The test uses the same chain builder as its callers, so it
 * exercises the real filter options. SdrExpansionProbe keeps one shared future per ffmpeg path:
 * the caller that inserts it runs the test, and the others wait on it.
 */
#include "engine/sdr_expansion.h"

#include "app/process.h"
#include "app/text_util.h"

namespace trevana {

namespace {

std::string last_lines(const std::string& output, size_t count) {
  std::vector<std::string> lines;
  for (const auto& line : split(output, '\n')) {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  std::string text;
  // Blank lines are already gone, so they do not use up the count: with 5 lines left and a count
  // of 3, the loop starts at index 2.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += (text.empty() ? "" : "\n") + lines[i];
  return text;
}

}  // namespace

std::string sdr_expansion_filter(int source_bit_depth, SdrExpansionForm form) {
  const std::string in = source_bit_depth > 10  ? "yuv420p12le"
                         : source_bit_depth > 8 ? "yuv420p10le"
                                                : "yuv420p";
  // The output never drops below 10 bits: an 8-bit source enters as yuv420p and leaves as
  // yuv420p10le, while a 12-bit one keeps yuv420p12le throughout.
  const std::string out = source_bit_depth > 10 ? "yuv420p12le" : "yuv420p10le";
  const std::string options(SDR_EXPANSION_LIBPLACEBO_OPTIONS);
  if (form == SdrExpansionForm::VulkanUpload) {
    // libplacebo writes OUT itself; hwdownload then hands frames of that layout to the encoder.
    return "format=" + in + ",hwupload,libplacebo=" + options + ":format=" + out +
           ",hwdownload,format=" + out;
  }
  return "format=" + in + ",libplacebo=" + options + ",format=" + out;
}

std::vector<std::string> sdr_expansion_test_command(const std::filesystem::path& ffmpeg,
                                                    SdrExpansionForm form) {
  return {path_to_utf8(ffmpeg),
          "-hide_banner",
          "-nostdin",
          "-v",
          "error",
          "-init_hw_device",
          "vulkan=hdrvk",
          "-filter_hw_device",
          "hdrvk",
          "-f",
          "lavfi",
          "-i",
          "color=c=gray:size=64x64:rate=1:duration=1",
          "-vf",
          sdr_expansion_filter(8, form),
          "-frames:v",
          "1",
          "-f",
          "null",
          "-"};
}

SdrExpansionSupport probe_sdr_expansion_support(const std::filesystem::path& ffmpeg,
                                                std::chrono::milliseconds timeout) {
  RunOptions options;
  options.timeout = timeout;
  // ffmpeg writes its errors to stderr; merging puts them in result.output, where the failure
  // detail is taken from.
  options.process.stderr_mode = StderrMode::Merge;
  SdrExpansionSupport support;
  for (SdrExpansionForm form : {SdrExpansionForm::SoftwareFrames, SdrExpansionForm::VulkanUpload}) {
    const ProcessResult result = run_process(sdr_expansion_test_command(ffmpeg, form), options);
    if (result.ok()) {
      support.form = form;
      support.verified = true;
      // Clears the message the software form left behind if only the upload form worked.
      support.detail.clear();
      return support;
    }
    if (!result.started) {
      support.detail = result.start_error;
      break;  // the second form cannot start either
    }
    support.detail = result.timed_out ? "timed out" : last_lines(result.output, 3);
  }
  support.form = SdrExpansionForm::SoftwareFrames;
  support.verified = false;
  return support;
}

SdrExpansionProbe::SdrExpansionProbe(std::chrono::milliseconds timeout) : timeout_(timeout) {}

SdrExpansionSupport SdrExpansionProbe::support_for(const std::filesystem::path& ffmpeg) {
  std::promise<SdrExpansionSupport> promise;
  std::shared_future<SdrExpansionSupport> decision;
  bool test = false;
  {
    std::lock_guard lock(mutex_);
    auto it = decisions_.find(ffmpeg);
    if (it == decisions_.end()) {
      // The future is stored before the lock is released, so a concurrent caller for this path
      // finds it and does not start a second test.
      decision = promise.get_future().share();
      decisions_.emplace(ffmpeg, decision);
      test = true;
    } else {
      decision = it->second;
    }
  }
  if (test) {
    try {
      promise.set_value(probe_sdr_expansion_support(ffmpeg, timeout_));
    } catch (const std::exception& e) {
      // An exception becomes an ordinary unverified result. Without this the promise would be
      // destroyed unfulfilled, and everyone waiting on the stored future, now or later, would get
      // a broken-promise error.
      SdrExpansionSupport failed;
      failed.detail = e.what();
      promise.set_value(failed);
    }
  }
  return decision.get();
}

}  // namespace trevana
