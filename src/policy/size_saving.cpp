/*
 * Decides from byte counts whether an encode saves enough, once for a finished output and once for
 * a projection while it is still being written. Both functions compute a saving in percent, answer
 * nullopt when the encode may stand or go on, and otherwise build the reason from the same
 * rounding helpers.
 */
#include "policy/size_saving.h"

#include <cmath>

namespace trevana {

namespace {

// Percentages computed from sizes carry rounding noise (1200.0000000002 bytes): a whole number
// within this of a value counts as that value.
constexpr double NOISE = 1e-6;

long long down(double percent) { return static_cast<long long>(std::floor(percent + NOISE)); }
long long up(double percent) { return static_cast<long long>(std::ceil(percent - NOISE)); }

// "{n} % smaller" or "{n} % larger" for a saving in percent.
std::string saving_text(double saving) {
  if (saving >= 0) return std::to_string(down(saving)) + " % smaller";
  return std::to_string(up(-saving)) + " % larger";
}

std::string asked_text(double min_saving_percent) {
  return std::to_string(up(min_saving_percent)) + " % asked";
}

}  // namespace

std::optional<std::string> size_saving_shortfall(long long source_bytes, long long output_bytes,
                                                 double min_saving_percent) {
  if (source_bytes <= 0 || output_bytes < 0) return std::nullopt;  // nothing to compare with
  const double saving =
      100.0 * static_cast<double>(source_bytes - output_bytes) / static_cast<double>(source_bytes);
  // The tolerance matches the rounding helpers: a saving of 4.9999995 passes a limit of 5, and
  // down() would print it as 5 too.
  if (saving >= min_saving_percent - NOISE) return std::nullopt;
  return "Kept the original: the output was " + saving_text(saving) + ", " +
         asked_text(min_saving_percent);
}

std::optional<std::string> projected_size_shortfall(long long source_bytes, long long written_bytes,
                                                    double done, double min_saving_percent) {
  // The first share test is negated so that NaN also ends here, because every ordered comparison
  // with NaN is false.
  if (source_bytes <= 0 || written_bytes <= 0 || !(done >= EARLY_STOP_AFTER) ||
      done >= EARLY_STOP_BEFORE)
    return std::nullopt;
  // 300 bytes at a share of 0.5 project to 600. Against a source of 1000 that saves 40 %, which
  // just passes when 50 % is asked, as the margin is 10 points.
  const double projected = static_cast<double>(written_bytes) / done;
  const double saving =
      100.0 * (static_cast<double>(source_bytes) - projected) / static_cast<double>(source_bytes);
  if (saving >= min_saving_percent - EARLY_STOP_MARGIN_POINTS) return std::nullopt;
  return "Kept the original: the output was heading for " + saving_text(saving) + ", " +
         asked_text(min_saving_percent) + " (stopped at " + std::to_string(down(done * 100.0)) +
         " %)";
}

}  // namespace trevana
