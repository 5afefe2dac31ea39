/*
 * Works out frame sizes and rotations from probe data and the user's settings. A resolution text
 * is parsed into a box, and the source size is fitted into it with an exact integer fraction
 * before each side is rounded to an even number. Rotations from tags, fields, side data or matrix
 * text are reduced to whole degrees from 0 to 359, of which 90, 180 and 270 have an effect on
 * filters or sides. No state is kept between calls. Sides of 0 or less and empty optionals stand
 * for unusable input, so callers test for them before computing.
 */
#include "policy/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "policy/record_values.h"
#include "policy/rounding.h"

namespace trevana {

using nlohmann::ordered_json;
namespace rv = record_values;

namespace {

struct NamedResolution {
  std::string_view name;
  FrameSize size;
};

// Compared with the whole folded text, so names must be in lower case, and a label such as "4k /
// 2160p" needs its own row.
constexpr std::array<NamedResolution, 9> kNamedResolutions = {{
    {"480p", {854, 480}},
    {"720p", {1280, 720}},
    {"1080p", {1920, 1080}},
    {"1440p", {2560, 1440}},
    {"2160p", {3840, 2160}},
    {"4k", {3840, 2160}},
    {"4k / 2160p", {3840, 2160}},
    {"5k", {5120, 2880}},
    {"8k", {7680, 4320}},
}};

// A run of decimal digits as an int; nothing when empty, not all digits or beyond the int range.
std::optional<int> digits_to_int(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps the value small enough that long long cannot overflow,
    // however long the text is.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// One side of a fitted size; scaled = side * num / den computed in one correctly rounded division
// so that exact halves (817 * 1/2 = 408.5) stay exact and round to even.
int fit_side(int side, long long num, long long den, int box_side) {
  const double scaled =
      static_cast<double>(static_cast<long long>(side) * num) / static_cast<double>(den);
  // Halving, rounding and doubling gives an even result: 408.5 becomes 204.25, then 204, then 408.
  const long long even = round_half_even(scaled / 2.0) * 2;
  // Rounding can go up past the source or the box, so an even limit holds it back: 855 at full
  // scale rounds to 856 and is cut to 854. The minimum of 2 is applied last and wins over the
  // limit when a side is 1.
  int limit = std::min(side, box_side);
  if (limit % 2 != 0) limit -= 1;
  return static_cast<int>(std::max<long long>(2, std::min<long long>(even, limit)));
}

// The number after "rotation of" (digits, "-" and "."), read as a rotation.
std::optional<int> rotation_from_matrix_text(std::string_view text) {
  constexpr std::string_view kMarker = "rotation of";
  const auto at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + kMarker.size();
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                               text[pos] == '\r' || text[pos] == '\v' || text[pos] == '\f')) {
    ++pos;
  }
  std::size_t end = pos;
  while (end < text.size() &&
         ((text[end] >= '0' && text[end] <= '9') || text[end] == '-' || text[end] == '.')) {
    ++end;
  }
  if (end == pos) return std::nullopt;
  // Handed over as a string to share the parsing and reduction of other rotation values: "rotation
  // of -90.00 degrees" yields 270.
  return parse_rotation_value(ordered_json(std::string(text.substr(pos, end - pos))));
}

// The first non-empty display-matrix text of a mapping, read as a rotation.
std::optional<std::optional<int>> matrix_text_rotation(const ordered_json& object) {
  // The outer optional tells whether there was a text, the inner one whether an angle could be
  // read from it. The first non-empty text ends the search even when it has no readable angle.
  for (const char* key : {"displaymatrix", "display_matrix", "Display Matrix"}) {
    const auto text = rv::member_text(object, key);
    if (text && !text->empty()) return rotation_from_matrix_text(*text);
  }
  return std::nullopt;  // no text at all
}

}  // namespace

FrameSize record_display_size(const ProbeRecord& probe_record) {
  return {probe_record.shown_width(), probe_record.shown_height()};
}

FrameSize parse_resolution_value(std::string_view resolution) {
  std::string text = rv::folded(resolution);
  // The separators are unified before the name lookup and the split, so "1920×1080" and
  // "1920:1080" both read as "1920x1080".
  text = replace_all(std::move(text), "\xC3\x97", "x");  // "×"
  std::replace(text.begin(), text.end(), ':', 'x');
  for (const NamedResolution& named : kNamedResolutions) {
    if (text == named.name) return named.size;
  }
  // Splits at the first "x" and wants nothing but digits on both sides, so "1280 x 720" with inner
  // spaces is refused.
  const auto x = text.find('x');
  if (x == std::string::npos) return {};
  const auto width = digits_to_int(std::string_view(text).substr(0, x));
  const auto height = digits_to_int(std::string_view(text).substr(x + 1));
  if (!width || !height) return {};
  return {*width, *height};
}

FrameSize fit_within_source(int width, int height, std::optional<FrameSize> box) {
  if (width <= 0 || height <= 0 || !box) return {width, height};
  if (box->width <= 0 || box->height <= 0) return {width, height};
  // scale = min(1, box_w / w, box_h / h), kept as the fraction num / den.
  long long num = 1;
  long long den = 1;
  const auto consider = [&](long long n, long long d) {
    // Compares n / d with num / den by cross-multiplication, which avoids rounding. Starting from
    // 1 / 1 means a larger box does not enlarge the picture. For 1920x800 in a 1280x720 box the
    // width gives 1280/1920, the height's 720/800 is not smaller, and the result is 1280x534.
    if (n * den < num * d) {
      num = n;
      den = d;
    }
  };
  consider(box->width, width);
  consider(box->height, height);
  return {fit_side(width, num, den, box->width), fit_side(height, num, den, box->height)};
}

FrameSize resolve_target_dimensions(const ProbeRecord& probe_record, std::string_view resolution,
                                    bool preserve_aspect_ratio) {
  FrameSize source{probe_record.display_width, probe_record.display_height};
  if (source.width <= 0 || source.height <= 0) {
    // Both sides are replaced together, so a display width is not paired with a coded height.
    source = {probe_record.width, probe_record.height};
  }
  const FrameSize box = parse_resolution_value(resolution);
  if (box.width <= 0 || box.height <= 0) return source;
  if (preserve_aspect_ratio) return fit_within_source(source.width, source.height, box);
  // Without the aspect ratio the box is taken as it is, even when it is larger than the source.
  return box;
}

int normalize_rotation(double rotation) {
  if (!std::isfinite(rotation)) return 0;
  // The fraction is cut towards zero first, and fmod keeps the sign, hence the correction below:
  // -90.7 becomes -90 and then 270, while 450 becomes 90.
  double reduced = std::fmod(std::trunc(rotation), 360.0);
  if (reduced < 0) reduced += 360.0;
  return static_cast<int>(reduced);
}

// Nothing and 0 mean different things: nothing lets read_rotation_from_video_stream go on to its
// next source, while a readable 0 ends the search there.
std::optional<int> parse_rotation_value(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) {
    const auto number = rv::number_of(value);
    if (!number) return std::nullopt;
    return normalize_rotation(*number);
  }
  if (!value.is_string()) return std::nullopt;
  const std::string text = rv::folded(value.get_ref<const std::string&>());
  if (text.empty() || text == "none") return std::nullopt;
  const auto number = rv::parse_real(text);
  if (!number) return std::nullopt;
  return normalize_rotation(*number);
}

// The first readable value wins, in the order tag, stream field, side-data field, matrix text.
// Side data is walked twice for this reason: a "rotation" field in a later entry beats matrix text
// in an earlier one. Matrix text without a readable angle counts as 0 and ends the search.
int read_rotation_from_video_stream(const ordered_json& stream) {
  if (!stream.is_object()) return 0;
  if (const auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) {
    if (const auto rotate = tags->find("rotate"); rotate != tags->end()) {
      if (const auto rotation = parse_rotation_value(*rotate)) return *rotation;
    }
  }
  if (const auto it = stream.find("rotation"); it != stream.end()) {
    if (const auto rotation = parse_rotation_value(*it)) return *rotation;
  }
  const auto side_data = stream.find("side_data_list");
  const bool has_side_data = side_data != stream.end() && side_data->is_array();
  if (has_side_data) {
    for (const auto& entry : *side_data) {
      if (!entry.is_object()) continue;
      if (const auto it = entry.find("rotation"); it != entry.end()) {
        if (const auto rotation = parse_rotation_value(*it)) return *rotation;
      }
    }
  }
  if (const auto found = matrix_text_rotation(stream)) return found->value_or(0);
  if (has_side_data) {
    for (const auto& entry : *side_data) {
      if (!entry.is_object()) continue;
      if (const auto found = matrix_text_rotation(entry)) return found->value_or(0);
    }
  }
  return 0;
}

FrameSize compute_display_dimensions(int width, int height, int rotation) {
  const int normalised = normalize_rotation(rotation);
  // A quarter turn swaps the sides, so 1920x1080 at -90, reduced to 270, is shown as 1080x1920.
  if (normalised == 90 || normalised == 270) return {height, width};
  return {width, height};
}

// In ffmpeg transpose=1 is a quarter turn clockwise and transpose=2 one counter-clockwise, so 180
// takes two turns. Other angles get no filter.
std::optional<std::string> rotation_filter_for(int rotation) {
  switch (normalize_rotation(rotation)) {
    case 90:
      return "transpose=1";
    case 180:
      return "transpose=1,transpose=1";
    case 270:
      return "transpose=2";
    default:
      return std::nullopt;
  }
}

bool has_display_matrix(const ProbeRecord& probe_record) {
  for (const auto& entry : probe_record.side_data_list) {
    if (!entry.is_object()) continue;
    if (rv::member_text(entry, "side_data_type") == "Display Matrix") return true;
    // Tests only whether a text was there; an unreadable angle still counts as a display matrix.
    if (matrix_text_rotation(entry)) return true;
  }
  return false;
}

RotationHandling rotation_handling_for(const ProbeRecord& probe_record) {
  RotationHandling handling;
  const int rotation = probe_record.rotation;
  handling.automatic = has_display_matrix(probe_record);
  // A filter on top of the automatic rotation would turn the picture twice, so it is chosen only
  // when there is no display matrix.
  if (!handling.automatic) handling.filter = rotation_filter_for(rotation);
  handling.drop_rotate_tag = rotation != 0;
  return handling;
}

SideMultiples side_multiples_for_pix_fmt(std::string_view pix_fmt) {
  const std::string name = rv::lower_ascii(pix_fmt);
  const auto starts = [&name](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
  // Formats without chroma subsampling accept any side. 4:2:2 halves the chroma horizontally only,
  // so just the width must be even. Names that match no test, "yuv420p" and an empty one among
  // them, need both sides even.
  if (name.find("444") != std::string::npos) return ANY_SIDES;
  for (std::string_view prefix :
       {"rgb", "bgr", "gbr", "argb", "abgr", "0rgb", "0bgr", "rgba", "bgra", "x2rgb", "x2bgr",
        "gray", "ya", "pal8", "monow", "monob"}) {
    if (starts(prefix)) return ANY_SIDES;
  }
  if (name.find("422") != std::string::npos || starts("nv16") || starts("nv20") || starts("y210"))
    return {2, 1};
  return EVEN_SIDES;
}

FrameSize align_down(FrameSize size, SideMultiples multiples) {
  const auto side = [](int value, int multiple) {
    if (value <= 0 || multiple <= 1) return value;
    // The maximum keeps a side below its multiple from becoming 0: with a multiple of 2, 1081
    // gives 1080 but 1 gives 2.
    return std::max(multiple, value - value % multiple);
  };
  return {side(size.width, multiples.width), side(size.height, multiples.height)};
}

std::optional<SampleAspectRatio> parse_sample_aspect_ratio(std::string_view text) {
  const auto sep = text.find_first_of(":/");
  if (sep == std::string_view::npos) return std::nullopt;
  const auto num = digits_to_int(rv::trim(text.substr(0, sep)));
  const auto den = digits_to_int(rv::trim(text.substr(sep + 1)));
  // Zero terms are refused along with unreadable ones, so "0:1" gives nothing and callers can
  // divide by either term.
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return SampleAspectRatio{*num, *den};
}

SampleAspectRatio shown_sample_aspect_ratio(SampleAspectRatio coded, int rotation) {
  const int normalised = normalize_rotation(rotation);
  // A quarter turn exchanges the axes, so 16:15 becomes 15:16.
  if (normalised == 90 || normalised == 270) return {coded.den, coded.num};
  return coded;
}

std::string apply_orientation_to_resolution(std::optional<std::string_view> resolution,
                                            std::string_view orientation,
                                            const ProbeRecord& probe_record,
                                            bool preserve_aspect_ratio) {
  const std::string_view requested = resolution.value_or("Original");
  const FrameSize display = record_display_size(probe_record);
  FrameSize size;
  if (requested == "Original") {
    size = display;  // orientation has no effect on the source's own size
  } else {
    FrameSize box = parse_resolution_value(requested);
    // A text that cannot be parsed goes back unchanged, so the result is not always of the form
    // "WxH".
    if (box.width <= 0 || box.height <= 0) return std::string(requested);
    const bool landscape = box.width >= box.height;
    // The box is turned, not the picture: a 1920x1080 source with "1920x1080" and "Portrait" is
    // fitted into 1080x1920 and gives "1080x608". A square box counts as landscape, and swapping
    // it changes nothing.
    if ((orientation == "Landscape" && !landscape) || (orientation == "Portrait" && landscape)) {
      std::swap(box.width, box.height);
    }
    size = preserve_aspect_ratio ? fit_within_source(display.width, display.height, box) : box;
  }
  // Fitted sizes are normally even already; this step matters for the source's own size and for a
  // plain box, where 853 becomes 852.
  if (size.width % 2 != 0) size.width -= 1;
  if (size.height % 2 != 0) size.height -= 1;
  size.width = std::max(0, size.width);
  size.height = std::max(0, size.height);
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace trevana
