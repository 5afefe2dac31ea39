// Parsers for the progress that ffmpeg reports while it encodes.
//
// Two shapes of line carry it: the machine-readable output of "-progress pipe:1"
// ("out_time=00:01:02.500000", "speed=1.23x") and the classic statistics line
// ("frame= 1500 fps=... time=00:01:02.50 bitrate=... speed= 0.5x"). Both parsers accept either.
// Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string_view>

namespace trevana {

// Seconds encoded so far, from "time=" or "out_time=" (at the start of the trimmed line or after
// white space) followed by hours:minutes:seconds[.fraction]. "out_time_ms=", "out_time_us=",
// "N/A" and negative times give nullopt.
std::optional<double> parse_ffmpeg_progress_time(std::string_view line);

// The speed factor from "speed=" (at the start or after white space), optional blanks, a decimal
// number and "x". "speed=N/A" gives nullopt. ffmpeg writes the factor with "%g", so an exponent
// ("1.23e+03x") is read as well.
std::optional<double> parse_ffmpeg_progress_speed(std::string_view line);

// Bytes written to the output so far, from the "-progress" line "total_size=N" (the whole trimmed
// line). "total_size=N/A" and anything else give nullopt.
std::optional<long long> parse_ffmpeg_progress_total_size(std::string_view line);

}  // namespace trevana
