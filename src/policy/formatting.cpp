/*
 * Turns byte counts, durations and percentages into display texts, each built in a local buffer.
 */
#include "policy/formatting.h"

#include <cmath>
#include <cstdio>

#include "policy/rounding.h"

namespace trevana {

std::string format_size(double bytes) {
  // The sign is taken off first so that the steps of 1024 work on the magnitude: -2048 is scaled
  // to 2.00 and then gets its minus back.
  const bool negative = bytes < 0;
  double value = std::fabs(bytes);
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  const char* unit = "PB";  // when the value is still 1024 or more after "TB"
  for (const char* u : units) {
    if (value < 1024) {
      unit = u;
      break;
    }
    value /= 1024;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s%.2f %s", negative ? "-" : "", value, unit);
  return text;
}

std::string format_eta(std::optional<double> seconds) {
  if (!seconds || std::isnan(*seconds) || *seconds < 0) return "--:--";
  // Rounding before the split lets the carry reach the minutes: 59.6 becomes 60 and shows as
  // "01:00".
  const long long total = round_half_even(*seconds);
  const long long hours = total / 3600;
  const long long minutes = (total % 3600) / 60;
  const long long secs = total % 60;
  char text[64];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, secs);
  }
  return text;
}

std::string format_percent_label(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", percent);
  return text;
}

std::string format_hms(double seconds) {
  long long total = 0;
  // NaN and infinity must not reach the cast, which is undefined for them; they show as
  // "00:00:00".
  if (std::isfinite(seconds) && seconds > 0) total = static_cast<long long>(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60,
                total % 60);
  return text;
}

}  // namespace trevana
