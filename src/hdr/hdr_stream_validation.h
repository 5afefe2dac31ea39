// The last check of a dynamic-HDR output: does the finished file really carry the metadata?
//
// The output's video stream is piped by ffmpeg straight into the metadata tool's checker, so no
// third copy of the stream is written. The checker's own output file (in the workspace) must
// exist and be non-empty afterwards; Dolby Vision is checked on the first picture's RPU only.
// Runs on the calling (encode worker) thread; never throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trevana {

class ActivityLog;

// Nothing when the checker exits with status 0 and wrote a non-empty output file. Otherwise a
// status line is logged and the failure text returned (the checker's last output lines, else
// ffmpeg's error text, else "{description} failed"). `hdr_mode` "HDR10+" checks with
// hdr10plus_tool, anything else with dovi_tool; `tool` is that tool's path.
std::optional<std::string> validate_dynamic_hdr_stream(ActivityLog& logs,
                                                       const std::filesystem::path& ffmpeg,
                                                       const std::filesystem::path& final_output,
                                                       std::string_view hdr_mode,
                                                       const std::filesystem::path& tool,
                                                       const std::filesystem::path& workspace);

}  // namespace trevana
