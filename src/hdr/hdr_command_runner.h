// Running one outside command of the dynamic-HDR post-processing to its end, and the failure text
// and status line a failed command leaves.
//
// Runs on the calling (encode worker) thread and blocks it until the child ends; pause and force
// stop do not reach into it. Never throws for a command that fails or cannot start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/text_util.h"  // utf8_with_replacement, used with the tails below
#include "hdr/hdr_command_lines.h"

namespace trevana {

class ActivityLog;

// Lines of a failed command's output kept for its failure text.
inline constexpr size_t HDR_TAIL_LINES = 12;

// The last `count` lines of a tool's output (line ends "\n", "\r\n" or "\r"; blank lines at the
// start and end of the output do not count), joined with "\n".
std::string output_tail(std::string_view output, size_t count = HDR_TAIL_LINES);

struct HdrCommandFailure {
  std::string failure_text;  // what the encode's result carries
  std::string status_line;   // for the status log
};

// What a failed command reports. A full device while the command works in a workspace (an
// argument names a ".trevana_hdr_" folder) gives "Dynamic HDR temporary workspace is full
// ({workspace})\n{tail}": its first words are what the queue runner recognises as a storage
// problem that stops the whole queue.
HdrCommandFailure hdr_command_failure(const HdrCommand& argv, std::string_view description,
                                      std::string_view output);

// Logs "🎨 {description}...", runs the command with standard error merged into standard output
// and returns nothing when it exits with status 0. Any other status fails (a warning status of
// mkvmerge too): the failure is logged and its failure text returned.
std::optional<std::string> run_hdr_command(ActivityLog& logs, const HdrCommand& argv,
                                           std::string_view description);

}  // namespace trevana
