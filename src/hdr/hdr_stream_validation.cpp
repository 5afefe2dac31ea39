/*
 * Connects two child processes, ffmpeg writing the video stream and a metadata tool reading it,
 * and judges the result by the tool's exit status and output file. The extractor must start first
 * because the checker takes its standard input from it. The checker is then read to its end and
 * waited for before the extractor is released and collected. Failures of the check and exceptions
 * both end as a logged line and a returned text.
 */
#include "hdr/hdr_stream_validation.h"

#include <exception>
#include <memory>
#include <system_error>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "hdr/hdr_command_lines.h"
#include "hdr/hdr_command_runner.h"

namespace trevana {

namespace fs = std::filesystem;

namespace {

// Logs the failure; returns its failure text.
std::string fail(ActivityLog& logs, const std::string& description, const std::string& details) {
  logs.log(details.empty() ? "❌ " + description + " failed."
                           : "❌ " + description + " failed: " + details);
  return details.empty() ? description + " failed" : details;
}

// The error-code overloads make a missing or unreadable file count as empty instead of throwing.
// The code has to be tested before the size, because a failed file_size returns the largest
// possible value, which would pass as greater than zero.
bool non_empty_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

}  // namespace

std::optional<std::string> validate_dynamic_hdr_stream(ActivityLog& logs, const fs::path& ffmpeg,
                                                       const fs::path& final_output,
                                                       std::string_view hdr_mode,
                                                       const fs::path& tool,
                                                       const fs::path& workspace) {
  const bool hdr10_plus = hdr_mode == "HDR10+";
  const std::string description =
      hdr10_plus ? "Validating HDR10+ metadata" : "Validating Dolby Vision metadata";
  const fs::path checker_output =
      workspace / (hdr10_plus ? "validate_hdr10plus.json" : "validate_rpu.bin");
  const HdrCommand checker_command = hdr10_plus ? hdr10plus_verify_command(tool, checker_output)
                                                : dovi_verify_command(tool, checker_output);

  logs.log("🎨 " + description + " (streaming)...");
  // Declared outside the try block so that the cleanup at the end can still reach a running
  // extractor when starting the checker throws.
  std::unique_ptr<ChildProcess> extractor;
  std::optional<std::string> failure;
  try {
    ProcessOptions extractor_options;
    extractor_options.stdout_to_child = true;
    // ffmpeg's messages are kept apart from its standard output, which carries the video bytes to
    // the checker. They are used below only when the checker itself printed nothing.
    extractor_options.stderr_mode = StderrMode::Separate;
    extractor =
        ChildProcess::start(stream_extract_command(ffmpeg, final_output), extractor_options);

    ProcessOptions checker_options;
    checker_options.stdin_from = extractor.get();
    checker_options.stderr_mode = StderrMode::Merge;
    const std::unique_ptr<ChildProcess> checker =
        ChildProcess::start(checker_command, checker_options);
    // Output is drained before waiting: a child blocked on a full output pipe would never exit,
    // and the wait would not return.
    const std::string checker_text = checker->read_all();
    const int status = checker->wait();

    // The checker may stop reading early (one RPU is enough): closing this program's end of the
    // pipe lets the extractor end on a broken pipe. Its exit status says nothing about the
    // metadata and is not consulted.
    extractor->close_stdout();
    extractor->wait();
    const std::string extractor_errors = extractor->stderr_text();

    if (status != 0 || !non_empty_file(checker_output)) {
      std::string details = output_tail(utf8_with_replacement(checker_text));
      if (details.empty() && !extractor_errors.empty())
        details = std::string(trim(utf8_with_replacement(extractor_errors)));
      failure = fail(logs, description, details);
    }
  } catch (const std::exception& e) {
    failure = e.what();
    logs.log("❌ " + description + " failed: " + e.what());
  }
  // The normal path has already waited for the extractor. This catches an exception thrown in
  // between, and the wait after the kill collects the ended child.
  if (extractor && extractor->running()) {
    extractor->kill();
    extractor->wait();
  }
  return failure;
}

}  // namespace trevana
