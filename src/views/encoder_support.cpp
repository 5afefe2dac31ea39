#include "views/encoder_support.h"

#include <chrono>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"

namespace trevana {

namespace {

// ffmpeg answers both questions at once; a child that hangs must not hold the window forever.
constexpr std::chrono::seconds QUERY_TIMEOUT{30};

// Runs ffmpeg with the arguments, standard error merged. The output, or the reason it failed.
struct QueryResult {
  bool ok = false;
  std::string output;
  std::string error;
};

QueryResult query_ffmpeg(const std::filesystem::path& ffmpeg_path,
                         std::initializer_list<const char*> args) {
  std::vector<std::string> argv = {path_to_utf8(ffmpeg_path)};
  for (const char* arg : args) argv.emplace_back(arg);
  RunOptions options;
  options.process.stderr_mode = StderrMode::Merge;
  options.timeout = QUERY_TIMEOUT;
  const ProcessResult result = run_process(argv, options);
  QueryResult query;
  query.output = result.output;
  if (!result.started) {
    query.error =
        result.start_error.empty() ? "could not start " + argv.front() : result.start_error;
  } else if (result.timed_out) {
    query.error = "ffmpeg timed out after " + std::to_string(QUERY_TIMEOUT.count()) + " seconds";
  } else if (result.exit_code != 0) {
    query.error = "ffmpeg exited with status " + std::to_string(result.exit_code);
  } else {
    query.ok = true;
  }
  return query;
}

bool offers_any(std::string_view list, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (contains(list, name)) return true;
  return false;
}

}  // namespace

std::vector<std::string> missing_encoder_warnings(std::string_view encoder_list, OsKind os) {
  std::vector<std::string> warnings;
  if (!offers_any(encoder_list, {"h264_nvenc", "hevc_nvenc"}))
    warnings.emplace_back(NVIDIA_ENCODERS_MISSING);
  const bool amd = os == OsKind::Windows ? offers_any(encoder_list, {"h264_amf", "hevc_amf"})
                                         : offers_any(encoder_list, {"h264_vaapi", "hevc_vaapi"});
  if (!amd) warnings.emplace_back(AMD_ENCODERS_MISSING);
  if (!offers_any(encoder_list, {"h264_qsv", "hevc_qsv"}))
    warnings.emplace_back(INTEL_ENCODERS_MISSING);
  return warnings;
}

void check_encoder_support(const std::filesystem::path& ffmpeg_path, ActivityLog& logs, OsKind os) {
  const QueryResult encoders = query_ffmpeg(ffmpeg_path, {"-hide_banner", "-encoders"});
  if (!encoders.ok) {
    logs.log("⚠️ Could not verify encoder support: " + encoders.error);
    return;
  }
  const std::string list = to_lower_ascii(encoders.output);

  const QueryResult hwaccels = query_ffmpeg(ffmpeg_path, {"-hide_banner", "-hwaccels"});
  if (hwaccels.ok) {
    logs.debug("📋 FFmpeg -hwaccels:\n" + hwaccels.output);
  } else {
    logs.debug("⚠️ Could not query -hwaccels: " + hwaccels.error);
  }

  for (const std::string& warning : missing_encoder_warnings(list, os)) logs.log(warning);

  logs.debug("📋 FFmpeg encoder list:\n" + list);
  logs.debug("✅ Encoder detection complete.");
}

}  // namespace trevana
