/*
 * Turns the user's target, peak and buffer entries into concrete rates for one output size, and
 * picks automatic CRF values by the same kind of pixel-count lookup. build_video_rate_plan first
 * resolves the output dimensions, then reads the automatic rates for them, and finally lets each
 * entry override its own automatic value through resolve_rate. is_auto_rate_value and
 * parse_rate_value interpret the entries, and the plan also records whether rates are to be passed
 * at all. Nothing is kept between calls.
 */
#include "policy/rate_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "policy/encoder_table.h"
#include "policy/geometry.h"
#include "policy/quality_presets.h"
#include "policy/record_values.h"

namespace trevana {

using nlohmann::ordered_json;
namespace rv = record_values;

namespace {

// The lookup takes the first row whose max_pixels is not exceeded, so rows must stay in ascending
// order. 1920x1080 is 2073600 pixels and still matches the fourth row (22 or 24); one more column
// of pixels moves to the fifth (21 or 23).
struct CrfRow {
  long long max_pixels;
  int h264;
  int other;
};

// Rows by output pixel count; the last row takes everything above.
constexpr std::array<CrfRow, 6> kAutoCrf = {{
    {230400, 24, 27},
    {409920, 24, 26},
    {921600, 23, 25},
    {2073600, 22, 24},
    {3686400, 21, 23},
    {std::numeric_limits<long long>::max(), 20, 22},
}};

// Same first-match rule as CrfRow, with finer steps, so the rows must ascend here too.
struct RateRow {
  long long max_pixels;
  AutoRate h264;
  AutoRate other;
};

// The last bound is the largest long long, so every pixel count finds a row. 1280x720 is 921600
// pixels and gives 1150/1500/3000 for H.264 and 800/1050/2100 otherwise.
constexpr std::array<RateRow, 10> kAutoRates = {{
    {102240, {260, 360, 720}, {180, 240, 480}},
    {230400, {400, 550, 1100}, {280, 380, 760}},
    {409920, {650, 850, 1700}, {420, 560, 1120}},
    {518400, {850, 1100, 2200}, {560, 740, 1480}},
    {921600, {1150, 1500, 3000}, {800, 1050, 2100}},
    {1440000, {1600, 2100, 4200}, {1100, 1450, 2900}},
    {2073600, {2200, 2800, 5600}, {1500, 1950, 3900}},
    {3686400, {3600, 4600, 9200}, {2400, 3100, 6200}},
    {8294400, {6000, 7800, 15600}, {4200, 5400, 10800}},
    {std::numeric_limits<long long>::max(), {8000, 10000, 20000}, {6000, 7600, 15200}},
}};

// One resolved rate: automatic value for an automatic, unreadable or 0 entry, else the entry.
long long resolve_rate(const ordered_json& entry, int automatic, long long floor) {
  // Starting from the automatic value means that unreadable text such as "fast", a boolean or a 0
  // falls back to it. The floor is applied last and so also lifts explicit values: a target of 50
  // with floor 100 becomes 100.
  long long value = automatic;
  if (!is_auto_rate_value(entry)) {
    const auto parsed = parse_rate_value(entry);
    if (parsed && *parsed != 0) value = *parsed;
  }
  return std::max(floor, value);
}

}  // namespace

ordered_json AutoRate::to_json() const {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  ordered_json rates = ordered_json::object();
  rates["br"] = br;
  rates["max"] = max;
  rates["buf"] = buf;
  return rates;
}

int recommended_auto_crf_for(int width, int height, std::string_view encoder) {
  const bool h264 = is_h264_encoder_name(encoder);
  if (width <= 0 || height <= 0) return h264 ? 22 : 24;
  // One side is widened before multiplying, so the product is computed in 64 bits and cannot
  // overflow int.
  const long long pixels = static_cast<long long>(width) * height;
  for (const CrfRow& row : kAutoCrf) {
    if (pixels <= row.max_pixels) return h264 ? row.h264 : row.other;
  }
  return h264 ? kAutoCrf.back().h264 : kAutoCrf.back().other;  // not reached
}

AutoRate recommended_auto_rates_for(int width, int height, std::string_view encoder) {
  const bool h264 = is_h264_encoder_name(encoder);
  if (width <= 0 || height <= 0)
    return h264 ? AutoRate{1200, 1600, 3200} : AutoRate{900, 1200, 2400};
  const long long pixels = static_cast<long long>(width) * height;
  for (const RateRow& row : kAutoRates) {
    if (pixels <= row.max_pixels) return h264 ? row.h264 : row.other;
  }
  return h264 ? kAutoRates.back().h264 : kAutoRates.back().other;  // not reached
}

bool is_auto_rate_value(const ordered_json& entry) {
  // Null is tested before the string check because a missing entry counts as automatic, while
  // other non-text values do not.
  if (entry.is_null()) return true;
  if (!entry.is_string()) return false;
  const std::string text = rv::folded(entry.get_ref<const std::string&>());
  return text.empty() || text == "auto";
}

std::optional<long long> parse_rate_value(const ordered_json& entry) {
  if (entry.is_number()) {
    const double number = entry.get<double>();
    constexpr double kLimit = 9.2233720368547748e18;  // 2^63
    // The range is checked before any conversion, since casting an out-of-range double to an
    // integer is undefined. The upper test is >= because 2^63 itself no longer fits, while -2^63
    // does.
    if (!std::isfinite(number) || std::trunc(number) >= kLimit || std::trunc(number) < -kLimit) {
      return std::nullopt;
    }
    // Integers are read again from their own storage: the double above loses exactness beyond 2^53
    // and serves only for the range check. That check also makes the unsigned cast fit.
    if (entry.is_number_integer()) {
      return entry.is_number_unsigned()
                 ? std::optional<long long>(static_cast<long long>(entry.get<std::uint64_t>()))
                 : std::optional<long long>(entry.get<long long>());
    }
    return static_cast<long long>(std::trunc(number));
  }
  if (!entry.is_string()) return std::nullopt;  // null, booleans, arrays, objects
  const std::string text = rv::folded(entry.get_ref<const std::string&>());
  if (text.empty() || text == "auto") return std::nullopt;
  const auto first = text.find_first_of("0123456789");
  if (first == std::string::npos) return std::nullopt;
  long long value = 0;
  for (std::size_t i = first; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests for overflow before it can happen. With value 922337203685477580, a next digit of 7
    // gives exactly the largest long long and passes; an 8 lowers the limit to 922337203685477579
    // and is refused.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

ordered_json RatePlan::to_json() const {
  ordered_json plan = ordered_json::object();
  plan["target_width"] = target_width;
  plan["target_height"] = target_height;
  plan["auto"] = automatic.to_json();
  plan["bitrate_kbps"] = bitrate_kbps;
  plan["maxrate_kbps"] = maxrate_kbps;
  plan["bufsize_kbps"] = bufsize_kbps;
  plan["threshold_kbps"] = threshold_kbps;
  plan["apply_bitrate_control"] = apply_bitrate_control;
  return plan;
}

RatePlan build_video_rate_plan(const ProbeRecord& probe_record, std::string_view target_resolution,
                               std::string_view encoder, const ordered_json& bitrate_entry,
                               const ordered_json& maxrate_entry, const ordered_json& bufsize_entry,
                               bool preserve_aspect_ratio) {
  RatePlan plan;
  // The size must come first, because the automatic rates depend on it and each entry may fall
  // back to them.
  const FrameSize output =
      resolve_target_dimensions(probe_record, target_resolution, preserve_aspect_ratio);
  plan.target_width = output.width;
  plan.target_height = output.height;
  plan.automatic = recommended_auto_rates_for(output.width, output.height, encoder);
  plan.bitrate_kbps = resolve_rate(bitrate_entry, plan.automatic.br, 100);
  plan.maxrate_kbps = resolve_rate(maxrate_entry, plan.automatic.max, 0);
  plan.bufsize_kbps = resolve_rate(bufsize_entry, plan.automatic.buf, 0);
  plan.threshold_kbps = plan.bitrate_kbps;
  // This looks at the entries, not at the resolved rates: an explicit 0 takes the automatic rate
  // yet still switches bitrate control on.
  plan.apply_bitrate_control =
      is_hardware_encoder_name(encoder) || !is_auto_rate_value(bitrate_entry) ||
      !is_auto_rate_value(maxrate_entry) || !is_auto_rate_value(bufsize_entry);
  return plan;
}

}  // namespace trevana
