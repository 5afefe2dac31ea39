/*
 * Turns ffprobe's description of a video stream into a flat classification object, and its static
 * HDR side data into x265 parameter texts. Classification first scans the side-data list once,
 * collecting the joined type names and a pointer to the first entry of each kind, then combines
 * these with the lower-cased colour members to choose the HDR type. The parameter builder walks a
 * list on its own and accepts the side_data_list that a classification holds. All member access
 * goes through one lookup that yields null instead of failing, so odd input ends in defaults or
 * absent values.
 */
#include "policy/stream_classification.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "policy/record_values.h"
#include "policy/rounding.h"

namespace trevana {

namespace {

using nlohmann::ordered_json;
using record_values::integer_of;
using record_values::lower_ascii;
using record_values::parse_real;
using record_values::trim;

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A member of an object, or null when the object is not one or lacks it.
const ordered_json& member(const ordered_json& object, const char* key) {
  // The function returns a reference, so the null it hands out must outlive the call; a local
  // object would leave callers with a dangling reference. It is const and shared by every failed
  // lookup.
  static const ordered_json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// A text member, lower-cased; "" when absent or not text.
std::string lower_text_member(const ordered_json& object, const char* key) {
  const ordered_json& value = member(object, key);
  return value.is_string() ? lower_ascii(value.get_ref<const std::string&>()) : std::string();
}

// An integer from a JSON number (truncated) or a decimal text, through the one tolerant reader;
// truth values are not numbers here.
std::optional<long long> integer_value(const ordered_json& value) {
  // integer_of would read true as 1, so without this test a "bits_per_raw_sample" of true would
  // count as a depth of one bit.
  if (value.is_boolean()) return std::nullopt;
  return integer_of(value);
}

// Side-data entries: only objects count; the type is "side_data_type", lower-cased.
struct SideData {
  // These point into the list that was read and own nothing, so that list must stay alive and
  // unchanged while they are used.
  const ordered_json* mastering = nullptr;
  const ordered_json* content_light = nullptr;
  const ordered_json* dolby_vision = nullptr;
  std::string names;  // every type, joined by blanks
};

std::string side_data_type(const ordered_json& entry) {
  return lower_text_member(entry, "side_data_type");
}

SideData read_side_data(const ordered_json& list) {
  SideData found;
  if (!list.is_array()) return found;
  bool first = true;
  for (const ordered_json& entry : list) {
    if (!entry.is_object()) continue;
    const std::string type = side_data_type(entry);
    if (!first) found.names += ' ';
    found.names += type;
    first = false;
    // The first entry of a kind wins and later ones add only their type to the names. In a merged
    // list the luminance and light levels therefore come from the earliest matching entry.
    if (!found.mastering && has(type, "mastering display")) found.mastering = &entry;
    if (!found.content_light && has(type, "content light")) found.content_light = &entry;
    if (!found.dolby_vision && (has(type, "dovi") || has(type, "dolby vision")))
      found.dolby_vision = &entry;
  }
  return found;
}

// A believable raw sample size wins over the pixel format's name. With neither hint the depth is
// 8, as for "yuv420p" without "bits_per_raw_sample".
int bit_depth_of(const ordered_json& stream, std::string_view pix_fmt) {
  // A raw sample size no video has (beyond 32 bits, or one an int would wrap) is not believed.
  if (const auto raw = integer_value(member(stream, "bits_per_raw_sample"));
      raw && *raw > 0 && *raw <= 32)
    return static_cast<int>(*raw);
  // "yuv420p10le" -> 10, "gbrp12le" -> 12: the first "p" directly followed by 10, 12 or 16.
  for (size_t i = 0; i + 2 < pix_fmt.size(); ++i) {
    if (pix_fmt[i] != 'p') continue;
    // The loop bound guarantees two characters after the "p". In "yuv420p10le" the "p" is at index
    // 6 and the digits at 7 and 8; any other pair, such as "le", lets the scan go on.
    const std::string_view digits = pix_fmt.substr(i + 1, 2);
    if (digits == "10" || digits == "12" || digits == "16")
      return (digits[0] - '0') * 10 + (digits[1] - '0');
  }
  // In "p010le" the "p" is followed by "01", which the scan does not accept, so this format needs
  // its own test.
  return has(pix_fmt, "p010") ? 10 : 8;
}

std::string chroma_of(std::string_view pix_fmt) {
  if (has(pix_fmt, "444")) return "444";
  if (has(pix_fmt, "422")) return "422";
  // The name "p010" does not spell out its 4:2:0 layout, hence the second test.
  if (has(pix_fmt, "420") || has(pix_fmt, "p010")) return "420";
  return "unknown";
}

const char* hdr_type_of(const SideData& side, std::string_view transfer,
                        std::string_view primaries) {
  const bool hdr10_plus = has(side.names, "hdr10+") || has(side.names, "dynamic hdr plus") ||
                          has(side.names, "smpte2094");
  const bool dolby_vision = has(side.names, "dovi") || has(side.names, "dolby vision");
  const bool hlg = transfer == "arib-std-b67" || transfer == "hlg";
  // The PQ transfer alone is not enough: "smpte2084" with absent primaries falls through to SDR
  // unless the side data names a dynamic format. HLG is accepted whatever the primaries are.
  const bool hdr10 = (transfer == "smpte2084" || transfer == "pq") && primaries == "bt2020";
  // The order is a precedence. Streams with dynamic metadata usually carry the PQ transfer and
  // bt2020 primaries as well, so testing HDR10 first would hide their Dolby Vision or HDR10+ type.
  if (dolby_vision) return HDR_TYPE_DOLBY_VISION;
  if (hdr10_plus) return HDR_TYPE_HDR10_PLUS;
  if (hdr10) return HDR_TYPE_HDR10;
  if (hlg) return HDR_TYPE_HLG;
  return HDR_TYPE_SDR;
}

// "avg_frame_rate" when it has a value, else "r_frame_rate". A present "0/0" counts as a value (and
// then gives the default), as ffprobe writes it for streams without a known average rate.
const ordered_json& frame_rate_member(const ordered_json& stream) {
  const ordered_json& avg = member(stream, "avg_frame_rate");
  const bool empty =
      avg.is_null() || (avg.is_string() && avg.get_ref<const std::string&>().empty());
  return empty ? member(stream, "r_frame_rate") : avg;
}

// round(value * scale) as an integer, or nullopt when it cannot be one.
std::optional<long long> scaled(const ordered_json& entry, const char* key, double scale) {
  // A missing or unreadable member counts as 0, not as a failure. "13250/50000" is divided to
  // 0.265 and scaled by 50000 back to 13250; the rounding below absorbs the floating-point error
  // of that round trip.
  const double value = fraction_value(member(entry, key), 0.0) * scale;
  // fraction_value returns a finite number here, but the product may still overflow to infinity.
  // The limit also keeps the conversion to long long well within its range.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
  return round_half_even(value);
}

std::optional<std::string> master_display_param(const ordered_json& entry) {
  constexpr double CHROMA = 50000.0;
  constexpr double LUMA = 10000.0;
  const auto gx = scaled(entry, "green_x", CHROMA), gy = scaled(entry, "green_y", CHROMA);
  const auto bx = scaled(entry, "blue_x", CHROMA), by = scaled(entry, "blue_y", CHROMA);
  const auto rx = scaled(entry, "red_x", CHROMA), ry = scaled(entry, "red_y", CHROMA);
  const auto wx = scaled(entry, "white_point_x", CHROMA);
  const auto wy = scaled(entry, "white_point_y", CHROMA);
  const auto lmax = scaled(entry, "max_luminance", LUMA);
  const auto lmin = scaled(entry, "min_luminance", LUMA);
  // Since missing members have already become 0, this gives up only when a scaled value is out of
  // range, and one such value drops the whole parameter.
  if (!gx || !gy || !bx || !by || !rx || !ry || !wx || !wy || !lmax || !lmin) return std::nullopt;
  const auto s = [](long long v) { return std::to_string(v); };
  // The order green, blue, red is the one x265 expects. A maximum of "10000000/10000" and a
  // minimum of "50/10000" end up as L(10000000,50).
  return "master-display=G(" + s(*gx) + "," + s(*gy) + ")B(" + s(*bx) + "," + s(*by) + ")R(" +
         s(*rx) + "," + s(*ry) + ")WP(" + s(*wx) + "," + s(*wy) + ")L(" + s(*lmax) + "," +
         s(*lmin) + ")";
}

std::optional<std::string> max_cll_param(const ordered_json& entry) {
  const auto read = [&](const char* key) -> std::optional<long long> {
    const ordered_json& value = member(entry, key);
    // An absent level is 0, while one that is present but unreadable gives nullopt and drops the
    // parameter. A max_content of 1000 without max_average thus gives "max-cll=1000,0".
    if (value.is_null()) return 0;
    return integer_value(value);
  };
  const auto content = read("max_content");
  const auto average = read("max_average");
  if (!content || !average || (*content == 0 && *average == 0)) return std::nullopt;
  return "max-cll=" + std::to_string(*content) + "," + std::to_string(*average);
}

}  // namespace

double fraction_value(const nlohmann::ordered_json& value, double default_value) {
  std::optional<double> result;
  if (value.is_number()) {
    result = value.get<double>();
  } else if (value.is_string()) {
    const std::string_view text = value.get_ref<const std::string&>();
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
      result = parse_real(text);
    } else {
      const auto numerator = parse_real(text.substr(0, slash));
      const std::string_view denominator_text = text.substr(slash + 1);
      // An empty denominator counts as 1, so "25/" reads as 25; an empty numerator does not parse
      // and leads to the default.
      const auto denominator =
          denominator_text.empty() ? std::optional<double>(1.0) : parse_real(denominator_text);
      if (numerator && denominator && *denominator != 0.0) result = *numerator / *denominator;
    }
  }
  // The quotient of two finite numbers can still overflow, so finiteness is checked after the
  // division. Booleans, null, arrays and objects also arrive here without a result.
  if (!result || !std::isfinite(*result)) return default_value;
  return *result;
}

nlohmann::ordered_json classify_video_stream(const nlohmann::ordered_json& stream) {
  const ordered_json& side_list = member(stream, "side_data_list");
  const SideData side = read_side_data(side_list);
  const std::string pix_fmt = lower_text_member(stream, "pix_fmt");
  const std::string transfer = lower_text_member(stream, "color_transfer");
  const std::string primaries = lower_text_member(stream, "color_primaries");
  const char* hdr_type = hdr_type_of(side, transfer, primaries);

  // Absent side data gives null; a present entry gives its members exactly as ffprobe wrote them.
  const auto side_value = [](const ordered_json* entry, const char* key) {
    // One branch is a temporary, so the conditional yields a copy and the classification never
    // refers back into the stream.
    return entry ? member(*entry, key) : ordered_json();
  };

  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // members in the result.
  ordered_json c = ordered_json::object();
  c["pix_fmt"] = pix_fmt;
  c["bit_depth"] = bit_depth_of(stream, pix_fmt);
  c["chroma"] = chroma_of(pix_fmt);
  c["hdr_type"] = hdr_type;
  // The conversion to string_view compares the text; comparing the two const char* values would
  // compare addresses.
  c["is_hdr"] = std::string_view(hdr_type) != HDR_TYPE_SDR;
  c["color_primaries"] = primaries;
  c["color_transfer"] = transfer;
  c["color_space"] = lower_text_member(stream, "color_space");
  c["color_range"] = lower_text_member(stream, "color_range");
  c["field_order"] = lower_text_member(stream, "field_order");
  c["fps"] = fraction_value(frame_rate_member(stream), 30.0);
  c["has_mastering_display"] = side.mastering != nullptr;
  c["mastering_max_luminance"] = side_value(side.mastering, "max_luminance");
  c["mastering_min_luminance"] = side_value(side.mastering, "min_luminance");
  c["max_cll"] = side_value(side.content_light, "max_content");
  c["max_fall"] = side_value(side.content_light, "max_average");
  c["dolby_vision_profile"] = side_value(side.dolby_vision, "dv_profile");
  c["dolby_vision_level"] = side_value(side.dolby_vision, "dv_level");
  c["dolby_vision_compatibility_id"] =
      side_value(side.dolby_vision, "dv_bl_signal_compatibility_id");
  c["side_data_list"] = side_list.is_array() ? side_list : ordered_json::array();
  return c;
}

std::vector<std::string> x265_hdr_metadata_params(const nlohmann::ordered_json& side_data_list) {
  std::vector<std::string> params;
  if (!side_data_list.is_array()) return params;
  for (const ordered_json& entry : side_data_list) {
    if (!entry.is_object()) continue;
    const std::string type = side_data_type(entry);
    std::optional<std::string> param;
    // Unlike read_side_data, this looks at every entry, so two differing mastering displays give
    // two parameters. Other types leave param empty and add nothing.
    if (has(type, "mastering display")) {
      param = master_display_param(entry);
    } else if (has(type, "content light")) {
      param = max_cll_param(entry);
    }
    // The stream's and its first frame's side data often say the same: one text of each.
    if (param && std::find(params.begin(), params.end(), *param) == params.end())
      params.push_back(std::move(*param));
  }
  return params;
}

}  // namespace trevana
