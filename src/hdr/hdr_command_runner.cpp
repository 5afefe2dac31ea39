/*
 * Runs one outside tool to its end and turns a failure into two texts, one returned to the caller
 * and one for the log. run_hdr_command passes the tool's output, or the start error, to
 * hdr_command_failure, which shortens it through output_tail. No state is kept between calls.
 */
#include "hdr/hdr_command_runner.h"

#include <vector>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/text_util.h"
#include "hdr/hdr_workspace.h"

namespace trevana {

std::string output_tail(std::string_view output, size_t count) {
  const std::string_view text = trim(output);
  if (text.empty()) return {};
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // A "\r\n" pair counts as one break: in "a\r\nb" the break is found at 1 and the next line
    // starts at 3, so no empty line appears between "a" and "b".
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  // 15 lines with a count of 12 start at index 3. The comparison comes first because the unsigned
  // subtraction would wrap for shorter outputs.
  const size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

HdrCommandFailure hdr_command_failure(const HdrCommand& argv, std::string_view description,
                                      std::string_view output) {
  const std::string tail = output_tail(utf8_with_replacement(output));
  HdrCommandFailure failure;
  failure.failure_text = tail.empty() ? std::string(description) + " failed" : tail;
  if (contains(to_lower_ascii(tail), "no space left on device")) {
    for (const std::string& arg : argv) {
      if (!contains(arg, HDR_WORKSPACE_PREFIX)) continue;
      // The argument's parent folder is reported as the workspace, so this relies on the file
      // lying directly in it. Only the failure text gets this heading; the status line below uses
      // the bare tail.
      failure.failure_text = "Dynamic HDR temporary workspace is full (" +
                             path_to_utf8(path_from_utf8(arg).parent_path()) + ")\n" + tail;
      break;
    }
  }
  failure.status_line = tail.empty() ? "❌ " + std::string(description) + " failed."
                                     : "❌ " + std::string(description) + " failed: " + tail;
  return failure;
}

std::optional<std::string> run_hdr_command(ActivityLog& logs, const HdrCommand& argv,
                                           std::string_view description) {
  logs.log("🎨 " + std::string(description) + "...");
  const ProcessResult result = run_process(argv);
  if (result.ok()) return std::nullopt;
  // A tool that cannot even start reports why in place of its output.
  const HdrCommandFailure failure =
      hdr_command_failure(argv, description, result.started ? result.output : result.start_error);
  logs.log(failure.status_line);
  return failure.failure_text;
}

}  // namespace trevana
