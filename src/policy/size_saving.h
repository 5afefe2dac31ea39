// "Keep only if smaller": an output that is not at least `min_saving_percent` smaller than its
// source is not worth keeping; the source stays and the item ends "skipped" with the reason.
//
// The saving is (source - output) / source in percent. The texts round it so that they never
// contradict the decision: a saving is rounded down ("4 % smaller" when 4.6 % missed 5 %), a
// growth up ("1 % larger" for 0.3 %).
//
// While ffmpeg writes, the final size is projected from the bytes written so far and the share of
// the duration encoded. ffmpeg counts only what its muxer has handed to the file (MP4 in steps of
// its write buffer, Matroska a cluster at a time), so the projection errs low and never stops an
// encode that would have been kept. From 30 % of the duration on, an encode whose projected saving
// falls short of the asked one by more than EARLY_STOP_MARGIN_POINTS is stopped: the early part of
// a video may be easier or harder to compress than the rest, and the margin leaves room for that.
// Past 90 % the encode is left to finish and the final size decides.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace trevana {

// The share of the duration that must be encoded before a projection may stop an encode.
inline constexpr double EARLY_STOP_AFTER = 0.30;
inline constexpr double EARLY_STOP_BEFORE = 0.90;
// How far, in percentage points of the source's size, the projected saving must miss the asked one.
inline constexpr double EARLY_STOP_MARGIN_POINTS = 10.0;

// Nothing when an output of `output_bytes` is kept; else the item's reason:
// "Kept the original: the output was {n} % smaller, {m} % asked" (or "{n} % larger").
std::optional<std::string> size_saving_shortfall(long long source_bytes, long long output_bytes,
                                                 double min_saving_percent);

// Nothing while the encode may go on; else the item's reason for stopping it:
// "Kept the original: the output was heading for {n} % smaller, {m} % asked (stopped at {p} %)"
// (or "larger"). `done` is the share of the duration encoded (0..1).
std::optional<std::string> projected_size_shortfall(long long source_bytes, long long written_bytes,
                                                    double done, double min_saving_percent);

}  // namespace trevana
