/*
 * Tables of ffmpeg output lines go through three independent parsers, for the time reached, the
 * speed factor and the bytes written. Each takes one line and returns an optional that is empty
 * when the line holds no usable value. Time and speed are found both in short key=value lines and
 * inside the long statistics line with its padded values, while the size is taken from total_size
 * alone.
 */
#include "policy/progress_parsers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trevana {
namespace {

TEST(ProgressTimeTest, ParsesProgressAndStatisticsLines) {
  // Times become seconds: 01:00:01.25 is 3600 + 1.25 = 3601.25. Hours may have more than two
  // digits, but all three parts are required, and the key must not be the tail of a longer word
  // such as runtime.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"out_time=00:01:02.500000", 62.5},
      {"  out_time=00:01:02.500000\n", 62.5},
      {"time=00:01:02.50", 62.5},
      {"frame= 1500 fps=120 q=28.0 size=  1024kB time=01:00:01.25 bitrate= 800kbits/s speed=4.1x",
       3601.25},
      {"time=00:00:05", 5.0},
      {"time=100:00:00.00", 360000.0},
      // Not progress times.
      {"out_time_ms=62500000", std::nullopt},
      {"out_time_us=62500000", std::nullopt},
      {"out_time=-00:00:00.040000", std::nullopt},
      {"time=-577014:-32:-22.-775807", std::nullopt},
      {"time=N/A", std::nullopt},
      {"runtime=00:00:01.00", std::nullopt},
      {"time=00:01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    const auto got = parse_ffmpeg_progress_time(line);
    // Both must agree on having a value before either is dereferenced below.
    ASSERT_EQ(got.has_value(), expected.has_value()) << line;
    if (expected) {
      EXPECT_DOUBLE_EQ(*got, *expected) << line;
    }
  }
}

TEST(ProgressSpeedTest, ParsesSpeedFactors) {
  // A factor needs a digit before the point and the closing x. The exponent form matters for fast
  // runs: 1.23e+03x is 1.23 * 1000 = 1230.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"speed=1.23x", 1.23},
      {"speed= 0.5x", 0.5},
      {"frame=  10 fps=0.0 q=28.0 size=       0kB time=00:00:00.36 bitrate=N/A speed=0.714x",
       0.714},
      {"speed=12x", 12.0},
      {"speed=1.23e+03x", 1230.0},  // ffmpeg prints the factor with %g
      {"speed=N/A", std::nullopt},
      {"speed=1.5", std::nullopt},
      {"myspeed=1.5x", std::nullopt},
      {"speed=.5x", std::nullopt},
      {"speed=-1x", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    const auto got = parse_ffmpeg_progress_speed(line);
    ASSERT_EQ(got.has_value(), expected.has_value()) << line;
    if (expected) {
      EXPECT_DOUBLE_EQ(*got, *expected) << line;
    }
  }
}

TEST(ProgressSizeTest, ParsesTheBytesWrittenSoFar) {
  // The whole value must be digits, with only surrounding whitespace allowed, so 12kB is refused
  // instead of read as 12. Sizes such as 123456789012 need more than 32 bits.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"total_size=48", 48},
      {" total_size=123456789012\r", 123456789012},
      {"total_size=N/A", std::nullopt},
      {"total_size=", std::nullopt},
      {"total_size=-1", std::nullopt},
      {"total_size=12kB", std::nullopt},
      {"size=     256kB time=00:00:01.00", std::nullopt},  // the statistics line rounds to kB
      {"total_size=1234567890123456789", std::nullopt},    // more than fits
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(parse_ffmpeg_progress_total_size(line), expected) << line;
}

}  // namespace
}  // namespace trevana
