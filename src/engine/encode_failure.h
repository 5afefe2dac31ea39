// Reading a failed run's output: the one line that says what went wrong, and whether the cause
// would fail every later encode too (a full or vanished drive, an encoder that cannot run here).
//
// Pure functions of their text; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

// True for a line of tool output that reports a problem (it speaks of an error, a failure,
// something invalid, missing, unsupported, denied ...).
bool looks_like_error_line(std::string_view line);

// True for an error line that is neither decoder noise (damaged frames ffmpeg conceals) nor one
// of ffmpeg's closing summaries: a line that can explain a failure by itself.
bool is_specific_error_line(std::string_view line);

// The first line of `output` that reports a problem, preferring the first specific one to
// ffmpeg's closing summaries ("Conversion failed!", "Error initializing output stream ...").
// ffmpeg's "[h264_nvenc @ 0x55d0c1a2] " prefix becomes "h264_nvenc: ". Without such a line, the
// last non-empty line; "" for an output without text.
std::string first_meaningful_error_line(std::string_view output);

// A lower-case text found in a failure text, and the explanation the queue stops with.
struct QueueIssueMarker {
  std::string_view marker;
  std::string_view explanation;
};
// The first matching row wins.
extern const std::vector<QueueIssueMarker> QUEUE_ISSUE_MARKERS;

// The explanation of the first QUEUE_ISSUE_MARKERS row whose marker occurs in the lower-cased
// failure text, or nothing.
std::optional<std::string> systemic_encode_issue(std::string_view failure_text);

// True when the failure shows that the NVIDIA driver itself is missing, so that running the CUDA
// pipeline again cannot help.
bool nvidia_driver_missing(std::string_view failure_text);

}  // namespace trevana
