/*
 * Classifies ffmpeg output purely by comparing lower-cased text with fixed phrase tables. A line
 * first loses its bracketed context, is then tested as decoder noise and as a closing summary, and
 * counts as specific if it still holds an error phrase. Picking the message to show walks the
 * output line by line with these tests, while the queue and driver checks search the whole failure
 * text at once and skip them. The tables are the only shared state and are constant, so the calls
 * need no order.
 */
#include "engine/encode_failure.h"

#include <algorithm>
#include <cctype>

#include "app/activity_log.h"
#include "app/text_util.h"

namespace trevana {

// The first rows are the long-standing ones; the hardware rows after them name what a missing
// driver or device looks like from each encoder family, so that the first such failure stops the
// queue instead of failing every item in turn.
const std::vector<QueueIssueMarker> QUEUE_ISSUE_MARKERS = {
    {"dynamic hdr temporary workspace is full", "The dynamic HDR temporary workspace is full"},
    {"no space left on device", "The output drive is full"},
    {"disk quota exceeded", "The output drive quota is exhausted"},
    {"read-only file system", "The output drive became read-only"},
    {"permission denied", "Storage or encoder access was denied"},
    {"unknown encoder", "The selected FFmpeg encoder is unavailable"},
    {"encoder not found", "The selected FFmpeg encoder is unavailable"},
    {"no nvenc capable devices found", "The NVIDIA encoder is unavailable"},
    {"cannot load libnvidia-encode", "The NVIDIA encoder driver is unavailable"},
    {"failed to initialise nvenc", "The NVIDIA encoder could not initialize"},
    {"failed to initialize nvenc", "The NVIDIA encoder could not initialize"},
    {"device not configured", "A required storage or hardware device disconnected"},
    {"transport endpoint is not connected", "A required drive or network location disconnected"},
    {"stale file handle", "A required drive or network location disconnected"},
    {"cannot load libcuda", "The NVIDIA encoder cannot run here: no NVIDIA driver is installed"},
    {"cannot load nvcuda", "The NVIDIA encoder cannot run here: no NVIDIA driver is installed"},
    {"error initializing an internal mfx session",
     "The Intel QSV encoder cannot run here: no Intel graphics with Quick Sync was found"},
    {"no va display found", "The VAAPI encoder cannot run here: no VAAPI graphics device was found"},
    {"failed to initialise vaapi connection",
     "The VAAPI encoder cannot run here: no VAAPI graphics device was found"},
    {"amfrt64.dll failed to open", "The AMD encoder cannot run here: no AMD driver is installed"},
};

namespace {

// Matched as substrings of a lower-cased line, so an entry with a capital letter would never
// match.
constexpr std::string_view ERROR_WORDS[] = {
    "error",        "failed",      "failure",       "cannot",         "can't",
    "could not",    "couldn't",    "unable",        "invalid",        "not found",
    "no such",      "unknown",     "unsupported",   "not supported",  "denied",
    "no space",     "impossible",  "does not",      "doesn't",        "must be",
    "not divisible", "incorrect",  "unrecognized",  "too many",       "too large",
    "too small",    "out of memory", "not implemented", "corrupt",    "missing",
    "exceeds",      "not allowed", "quota exceeded", "read-only",     "disconnected"};

// ffmpeg's closing lines: true, but they only repeat that something above went wrong.
constexpr std::string_view SUMMARY_STARTS[] = {
    "conversion failed",
    "error initializing output stream",
    "error while opening encoder",
    "error while filtering",
    "error reinitializing filters",
    "failed to inject frame into filter network",
    "error while processing the decoded data",
    "nothing was written into output file",
    "error opening output file",
    "error closing file",
    "task finished with error code",
    "terminating thread with return code"};

// "[h264_nvenc @ 0x55d0c1a2] Cannot load libcuda.so.1" -> "h264_nvenc: Cannot load libcuda.so.1";
// "[vost#0:0/h264_nvenc @ 0x..] ..." -> "h264_nvenc: ...".
std::string without_context_address(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::string(line);
  // Both positions are searched over the whole line; an address that starts after the first "]"
  // belongs to the message, and such a line is returned unchanged.
  const size_t close = line.find(']');
  const size_t at = line.find(" @ 0x");
  if (close == std::string_view::npos || at == std::string_view::npos || at > close)
    return std::string(line);
  // The found text starts with a space and the line with "[", so `at` is at least 1 and the length
  // cannot wrap below zero.
  std::string_view name = line.substr(1, at - 1);
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  std::string_view rest = trim(line.substr(close + 1));
  // With nothing left before the address, as in "[ @ 0x1] text", the result is "text" without a
  // stray ": ".
  if (name.empty()) return std::string(rest);
  return std::string(name) + ": " + std::string(rest);
}

// Damaged-frame and repeat notices of the decoder: ffmpeg conceals them and goes on, so they never
// explain why a run failed.
bool is_decoder_noise(std::string_view message) {
  return !debug_repeat_category(message).empty();
}

bool is_summary_line(std::string_view message) {
  const std::string lower = to_lower_ascii(message);
  // Only the start is compared, so a message that mentions one of these phrases further in is not
  // taken for a summary.
  return std::any_of(std::begin(SUMMARY_STARTS), std::end(SUMMARY_STARTS),
                     [&](std::string_view start) { return starts_with(lower, start); });
}

}  // namespace

bool is_specific_error_line(std::string_view line) {
  // Trimmed first because the prefix is recognized only when "[" is the very first character.
  const std::string message = without_context_address(trim(line));
  return looks_like_error_line(message) && !is_decoder_noise(message) &&
         !is_summary_line(message);
}

bool looks_like_error_line(std::string_view line) {
  const std::string lower = to_lower_ascii(line);
  // "No VA display found for device ...", "No NVENC capable devices found".
  if (contains(lower, "no ") && contains(lower, " found")) return true;
  // A phrase also matches inside a longer word, as "error" does in "errors".
  return std::any_of(std::begin(ERROR_WORDS), std::end(ERROR_WORDS),
                     [&](std::string_view word) { return contains(lower, word); });
}

std::string first_meaningful_error_line(std::string_view output) {
  std::string last;
  std::string summary;
  for (const std::string& raw : split(output, '\n')) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    std::string message = without_context_address(line);
    if (message.empty()) continue;
    // Noise is dropped before `last` is set, so an output of nothing but noise returns "".
    if (is_decoder_noise(message)) continue;
    // A closing summary counts even without an error word ("Nothing was written ...").
    if (is_summary_line(message)) {
      // Summaries are tested before error words because "Conversion failed!" contains "failed" and
      // would otherwise be returned ahead of a specific line below it. The text is copied, since
      // `message` is moved from afterwards.
      if (summary.empty()) summary = message;
    } else if (looks_like_error_line(message)) {
      return message;
    }
    last = std::move(message);
  }
  // For "Conversion failed!" followed by "Exiting.", `last` is "Exiting." but the summary is
  // returned.
  return summary.empty() ? last : summary;
}

std::optional<std::string> systemic_encode_issue(std::string_view failure_text) {
  if (failure_text.empty()) return std::nullopt;
  const std::string lowered = to_lower_ascii(failure_text);
  // Table order decides, not position in the text: if "permission denied" comes before "no space
  // left on device", the full drive is still reported, because its row is earlier.
  for (const auto& row : QUEUE_ISSUE_MARKERS)
    if (lowered.find(row.marker) != std::string::npos) return std::string(row.explanation);
  return std::nullopt;
}

bool nvidia_driver_missing(std::string_view failure_text) {
  const std::string lowered = to_lower_ascii(failure_text);
  // Both texts are also rows of QUEUE_ISSUE_MARKERS, so a change in wording has to be made in both
  // places. Other NVIDIA failures, such as "no nvenc capable devices found", give false here.
  return contains(lowered, "cannot load libcuda") || contains(lowered, "cannot load nvcuda");
}

}  // namespace trevana
