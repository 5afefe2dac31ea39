// Trimming: the time range every encode of the queue is cut to, and its preview command.
//
// The range is given in seconds from the start of the source (clip_enabled, clip_start, clip_end of
// the plan or the settings). It becomes input-side "-ss"/"-to" arguments, placed before "-i" so
// they select the range of the input. An end of 0, or an end equal to the start, means "to the end
// of the source". The preview runs ffplay over the same range with a length ("-t") instead of an
// end position.
//
// The plan forms are pure and safe on any thread; the settings forms belong to the UI thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trevana {

class Settings;
struct EncodePlan;

// A corrected range: start at least 0; an end that is not 0 and lies before the start becomes the
// start. Values that are not numbers count as 0.
struct ClipRange {
  double start = 0.0;
  double end = 0.0;
};
ClipRange corrected_clip_range(double start, double end);

// Seconds with three decimals: 12.5 -> "12.500".
std::string format_clip_seconds(double seconds);

// A time as the Trim page shows it and takes it typed: "hh:mm:ss.mmm" ("00:02:05.700"), rounded
// to the millisecond; hours are not limited to 99. Not a number or negative: "00:00:00.000".
std::string format_clip_time(double seconds);
// A typed time: "hh:mm:ss", "mm:ss" or "ss", each with an optional fraction (".5", ",5" too),
// blanks around it ignored. Minutes and seconds after a larger unit stay below 60. Nothing for
// anything else (negative, empty, letters, "1:2:3:4", "1:75").
std::optional<double> parse_clip_time(std::string_view text);

// ffmpeg input arguments for the plan's range: nothing when trimming is off; "-ss" START when the
// start is above 0; "-to" END when the end is not 0 and above the start.
std::vector<std::string> clip_arguments(const EncodePlan& plan);

// The same from the live settings, which are corrected in place first (the corrected start and end
// are written back to clip_start and clip_end). UI thread.
std::vector<std::string> clip_arguments(Settings& settings);

// The preview command (program first): ffplay, "-autoexit", "-ss" START when the start is above 0,
// "-t" LENGTH when the corrected end lies after the start, then the source path.
std::vector<std::string> preview_clip_command(const std::filesystem::path& ffplay,
                                              const std::filesystem::path& source, double start,
                                              double end);

}  // namespace trevana
