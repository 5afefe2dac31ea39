/*
 * Turns one queue item and the live settings into a plain-text report of what the source is, what
 * the encode will do with it and which skip rules match. `format_details_text` first calls
 * `prepare`, which runs the planner for this source, and then `rate_facts`, which works out the
 * bitrate or CRF from the prepared plan. Each section function reads those shared results and
 * returns a block of lines, and the blocks are joined at the end. The sections take their values
 * from the decided plan, not from the raw settings, so a new section should read `Prepared` too.
 * `Prepared` holds references into the item's record, so the item has to stay alive and unchanged
 * while the report is built.
 */
#include "views/details_report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/text_util.h"
#include "engine/codec_args.h"
#include "engine/encode_command.h"
#include "engine/encode_planner.h"
#include "engine/picture_size.h"
#include "engine/recording_tags.h"
#include "engine/settings.h"
#include "engine/sidecar_subtitles.h"
#include "policy/encoder_table.h"
#include "policy/geometry.h"
#include "policy/quality_plan.h"
#include "policy/record_values.h"
#include "policy/stream_classification.h"
#include "policy/vocabularies.h"
#include "queue/item_verification.h"
#include "queue/queue_model.h"
#include "upscale/ai_models.h"
#include "views/settings_web_rules.h"

namespace trevana {

namespace {

using json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;
namespace rv = record_values;

// ---- Value formatting ------------------------------------------------------------------------

// Reals in their shortest form that reads back the same, with ".0" on whole numbers.
std::string real_text(double value) { return format_volume(value); }

std::string truth_text(bool value) { return value ? "True" : "False"; }

// A record or plan value as the report prints it; `missing` for an absent value or null.
std::string value_text(const json* value, std::string_view missing = "?") {
  // Absent and null look the same in the report. An empty string does not count as missing here
  // and prints as nothing; `text_or_empty` and `side_value_text` are the variants that replace it.
  if (value == nullptr || value->is_null()) return std::string(missing);
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return truth_text(value->get<bool>());
  if (value->is_number_integer()) return std::to_string(value->get<long long>());
  if (value->is_number_unsigned()) return std::to_string(value->get<unsigned long long>());
  if (value->is_number_float()) return real_text(value->get<double>());
  // Arrays and objects end up here and print as compact JSON.
  return value->dump();
}

// Gives a pointer into `object`, not a copy, so it is valid only while that JSON value lives
// unchanged. A value that is not an object gives nullptr instead of throwing, which lets callers
// look up keys in records of unknown shape.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_of(const json& object, std::string_view key, std::string_view missing = "?") {
  return value_text(member(object, key), missing);
}

// A text value, `fallback` when it is absent or empty.
std::string text_or_empty(const json& object, std::string_view key, std::string_view fallback) {
  // Null is tested before the conversion because `value_text` would turn it into "?", which is not
  // empty and would hide the fallback.
  const json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::string(fallback);
  const std::string text = value_text(value);
  return text.empty() ? std::string(fallback) : text;
}

// Truthiness of a record value: present, not null, not false, not 0, not "".
bool is_set(const json* value) {
  // Numbers compare by value but strings by length, so the number 0 is unset while the text "0" is
  // set. Arrays and objects count as set when they have elements.
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return !value->empty();
}

// A text of the record; `missing` when it is unknown ("").
std::string known_text(const std::string& text, std::string_view missing = "?") {
  // For typed record fields, where an empty string stands for unknown, as null does in the JSON
  // values.
  return text.empty() ? std::string(missing) : text;
}

// A size or depth of the record; "?" when it is unknown (0).
std::string known_number(long long value) { return value > 0 ? std::to_string(value) : "?"; }

// An unknown type reads as "SDR". Underscores become blanks before upper-casing, so "dolby_vision"
// would print as "DOLBY VISION".
std::string hdr_type_text(const ProbeRecord& source) {
  std::string type = known_text(source.hdr_type, "sdr");
  for (char& c : type)
    if (c == '_') c = ' ';
  return upper_ascii(type);
}

// Luminances are given as fractions ("50/10000") or numbers; printed with up to 6 digits.
std::string luminance_text(const json* value) {
  // "50/10000" becomes 0.005 and prints as "0.005"; "%g" also drops trailing zeros, so 1000.0
  // prints as "1000". A null pointer prints "0".
  const double number = value ? fraction_value(*value, 0.0) : 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", number);
  return buffer;
}

std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The disposition flags of a stream that are set, in the given order, joined by ", ".
std::string stream_flags(const json& stream, std::initializer_list<const char*> names) {
  // The order of the flags comes from `names`, not from the stream, so tracks list them alike.
  // ffprobe writes dispositions as 0 or 1, which is why `is_set` and not mere presence decides.
  const json* disposition = member(stream, "disposition");
  std::string flags;
  for (const char* name : names) {
    if (disposition == nullptr || !is_set(member(*disposition, name))) continue;
    flags += (flags.empty() ? "" : ", ") + std::string(name);
  }
  return flags;
}

// A stream without tags, one without this tag and one with an empty tag all give "", so callers
// need a single emptiness test.
std::string stream_tag(const json& stream, std::string_view tag) {
  const json* tags = member(stream, "tags");
  return tags ? text_or_empty(*tags, tag, "") : std::string();
}

// " | title" and " | flags" where the stream has them.
std::string stream_tail(const json& stream, std::initializer_list<const char*> flag_names) {
  // Each part brings its own separator, so a track with neither title nor flags ends without a
  // dangling " | ".
  std::string tail;
  const std::string title = stream_tag(stream, "title");
  if (!title.empty()) tail += " | " + title;
  const std::string flags = stream_flags(stream, flag_names);
  if (!flags.empty()) tail += " | " + flags;
  return tail;
}

// The source file's extension without the dot, as it is written ("" when it has none).
std::string source_extension(const QueueItem& item) {
  // The path goes through the UTF-8 helpers so that non-ASCII names survive. Upper and lower case
  // are kept: "Clip.MKV" gives "MKV".
  std::string extension = path_to_utf8(path_from_utf8(item.src_path).extension());
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  return extension;
}

// ---- Preparation -----------------------------------------------------------------------------

struct Prepared {
  // Binds references instead of copying the record, so the `QuickFacts` passed in must outlive
  // this object.
  explicit Prepared(const QuickFacts& read) : facts(read), source(read.source) {}

  const QuickFacts& facts;             // the item's quick record, read into types
  const ProbeRecord& source;           // facts.source
  EncodePlan plan;                     // the plan after the decisions for this source
  std::optional<QualityPlan> quality;  // the named quality preset resolved for this source
  // This and the fields below are filled by `prepare` from the planner's decisions; the initial
  // values are placeholders until then.
  std::string encoder;
  bool audio_only = false;
  bool source_hdr = false;
  int source_depth = 8;
};

// The item must carry a plan, because `item.plan` is dereferenced without a test. The item's own
// choices are laid over a snapshot of the live settings, so a report made after a settings change
// can differ from an earlier one for the same item.
Prepared prepare(const QueueItem& item, const Settings& live) {
  Prepared p(item.src_info.facts());
  // The decisions the job will take for this source: the item's plan over the live settings.
  const EncodeDecisions decided =
      decide_encode(item.plan->over(EncodePlan::snapshot(live)), p.source,
                    path_to_utf8(path_from_utf8(item.src_path).filename()));
  // Replaces the requested plan by the decided one. The sections below must use this copy to agree
  // with each other.
  p.plan = decided.plan;
  p.quality = decided.quality;
  p.encoder = decided.plan.encoder;
  p.source_hdr = decided.source_hdr;
  p.source_depth = decided.source_bit_depth;
  p.audio_only = decided.plan.audio_only;
  return p;
}

// ---- Sections --------------------------------------------------------------------------------

Lines status_section(const QueueItem& item) {
  // `last_error` gets a line even without an error, and an empty text reads "(none)" just like an
  // absent one. The output and outcome lines appear only when the item has something to show.
  Lines out = {
      "Status:", "  status     = " + std::string(item_status_text(item)),
      "  attempts   = " + std::to_string(item.attempts),
      "  last_error = " + (item.last_error && !item.last_error->empty() ? *item.last_error
                                                                        : std::string("(none)"))};
  if (item.output_path && !item.output_path->empty())
    out.push_back("  output     = " + *item.output_path);
  // Depends on the reason being present, not on the item's status.
  if (item.skip_reason) out.push_back("  outcome    = " + *item.skip_reason);
  return out;
}

// A side-data value as ffprobe gave it; "?" when there is none.
std::string side_value_text(const json& value) {
  // Unlike `value_text` alone, this also turns an empty string into "?", so a light-level or Dolby
  // Vision line has no blank gap in it.
  const std::string text = value_text(&value);
  return text.empty() ? std::string("?") : text;
}

Lines input_section(const QuickFacts& facts) {
  // Unknown values keep their line and print "?" or "unspecified", so the first block has the same
  // lines for every source. The optional lines after it are added when the source has that
  // property.
  const ProbeRecord& s = facts.source;
  // A rate of 0 means unknown here and must not print as "0.0 fps".
  const std::string fps = s.fps > 0 ? real_text(s.fps) : std::string("?");
  Lines out = {
      "Input:",
      "  codec      = " + known_text(s.codec),
      "  resolution = " + known_text(facts.resolution),
      "  bitrate    = " +
          (facts.bitrate_kbps ? std::to_string(*facts.bitrate_kbps) : std::string("?")) + " kbps",
      "  container  = " + known_text(s.format),
      "  frame rate = " + fps + " fps",
      "  pixel fmt  = " + known_text(s.pix_fmt),
      "  sampling   = " + known_text(s.chroma) + ", " + known_number(s.bit_depth) + "-bit",
      "  HDR        = " + hdr_type_text(s),
      "  primaries  = " + known_text(s.color_primaries, "unspecified"),
      "  transfer   = " + known_text(s.color_transfer, "unspecified"),
      "  matrix     = " + known_text(s.color_space, "unspecified"),
      "  range      = " + known_text(s.color_range, "unspecified"),
  };
  if (s.has_mastering_display) {
    out.push_back("  mastering  = min " + luminance_text(&s.mastering_min_luminance) + " / max " +
                  luminance_text(&s.mastering_max_luminance) + " cd/m²");
  }
  // One known value is enough for the line; the other then shows "?". A MaxCLL of 1000 with a null
  // MaxFALL prints "MaxCLL 1000 / MaxFALL ?".
  if (is_set(&s.max_cll) || is_set(&s.max_fall)) {
    out.push_back("  light level= MaxCLL " + side_value_text(s.max_cll) + " / MaxFALL " +
                  side_value_text(s.max_fall) + " cd/m²");
  }
  // Tests for null rather than using `is_set`, because a profile number of 0 is a real value and
  // would otherwise lose its line.
  if (!s.dolby_vision_profile.is_null()) {
    out.push_back("  Dolby Vision= profile " + value_text(&s.dolby_vision_profile) + ", level " +
                  side_value_text(s.dolby_vision_level) + ", compatibility " +
                  side_value_text(s.dolby_vision_compatibility_id));
  }
  // Neither an unknown field order nor a progressive one gets a line, so its presence points to
  // interlaced material.
  if (!s.field_order.empty() && s.field_order != "progressive")
    out.push_back("  field order= " + s.field_order);
  if (s.rotation != 0) out.push_back("  rotation   = " + std::to_string(s.rotation) + "°");
  out.push_back(std::string("  chapters   = ") + (s.has_chapters ? "yes" : "no"));
  return out;
}

Lines audio_tracks_section(const ProbeRecord& source) {
  const json& streams = source.audio_streams;
  Lines out = {"Source audio tracks (" + std::to_string(streams.size()) + "):"};
  // Numbers start at 1 and follow the order of `audio_streams`. `audio_section` counts the same
  // list in the same way, so "track 2" there is entry 2 here.
  int n = 0;
  for (const json& stream : streams) {
    ++n;
    // ffprobe usually gives the bit rate as text, but a number is taken as well. Any other kind of
    // value leaves the text empty and the track reads "bitrate unknown".
    const json* bit_rate = member(stream, "bit_rate");
    std::string bitrate = "bitrate unknown";
    const std::string bit_rate_text = bit_rate && (bit_rate->is_string() || bit_rate->is_number())
                                          ? value_text(bit_rate)
                                          : std::string();
    // One character that is not a digit, as in "N/A" or "-1", keeps the "bitrate unknown" text.
    if (!bit_rate_text.empty() &&
        bit_rate_text.find_first_not_of("0123456789") == std::string::npos) {
      // Digits only: whole kbps, rounded down, by dropping the last three digits (no overflow
      // however long the text).
      std::string kbps = bit_rate_text.size() > 3
                             ? bit_rate_text.substr(0, bit_rate_text.size() - 3)
                             : std::string("0");
      // Strips leading zeros but leaves at least one digit. "192000" gives "192" and "000128000"
      // gives "000128", then "128". For "0000000" the text is "0000", the search finds nothing,
      // and the limit of size - 1 = 3 erased characters leaves "0".
      kbps.erase(0, std::min(kbps.find_first_not_of('0'), kbps.size() - 1));
      bitrate = kbps + " kbps";
    }
    // The codec and the numbers fall back to "?", but a missing channel layout is left blank,
    // since the channel count before it already describes the track. A missing language prints
    // "und", the code for undetermined.
    out.push_back(
        "  " + std::to_string(n) + ". " + upper_ascii(text_of(stream, "codec_name")) + " | " +
        text_of(stream, "channels") + "ch " + text_or_empty(stream, "channel_layout", "") + " | " +
        text_of(stream, "sample_rate") + " Hz | " + bitrate + " | " +
        (stream_tag(stream, "language").empty() ? "und" : stream_tag(stream, "language")) +
        stream_tail(stream, {"default", "forced", "comment", "descriptions", "hearing_impaired",
                             "visual_impaired"}));
  }
  if (streams.empty()) out.push_back("  (none)");
  return out;
}

// Laid out like the audio list, without bitrate and sample values, and with the flags that matter
// for subtitles.
Lines subtitle_tracks_section(const ProbeRecord& source) {
  const json& streams = source.subtitle_streams;
  Lines out = {"Source subtitle tracks (" + std::to_string(streams.size()) + "):"};
  int n = 0;
  for (const json& stream : streams) {
    ++n;
    const std::string language = stream_tag(stream, "language");
    out.push_back("  " + std::to_string(n) + ". " + upper_ascii(text_of(stream, "codec_name")) +
                  " | " + (language.empty() ? "und" : language) +
                  stream_tail(stream, {"default", "forced", "hearing_impaired"}));
  }
  if (streams.empty()) out.push_back("  (none)");
  return out;
}

// The output size for the resolution "Original": the source's own, unless the encoder's chroma
// layout cannot take an odd side (or the AI path upscales it first).
std::string original_resolution_line(const Prepared& p) {
  // An audio-only encode leaves the picture alone, so an AI mode still set in the plan must not
  // enlarge the reported size.
  const bool ai = !p.audio_only && p.plan.upscale_mode == "ai";
  const int scale = ai ? resolve_ai_model(p.plan.upscale_ai_model).scale : 1;
  const PictureSize size = ai ? planned_ai_picture_size(p.source, p.plan, scale)
                              : planned_picture_size(p.source, p.plan, "Original");
  // Without a planned size there is nothing to compute from, so the source's shown size is
  // printed, with "?" for an unknown side.
  if (size.planned.width <= 0 || size.planned.height <= 0) {
    return "  resolution = " + known_number(p.source.shown_width()) + "x" +
           known_number(p.source.shown_height()) + " (source)";
  }
  // With an orientation other than "Auto" the final AI encode scales the frames to a size taken
  // from the source's own record. The result is then not the enlarged size, and the line says
  // "source" instead of naming the upscale.
  const bool upscaled = ai && p.plan.orientation == "Auto";
  std::string origin =
      upscaled ? std::to_string(scale) + "× AI upscale of the source" : std::string("source");
  if (size.made_even) {
    // A height multiple of 1 means that the chroma layout restricts the width alone, so the text
    // says "even in width" and not "even".
    origin += " " + size_text(size.shown) + ", made " +
              (size.multiples.height == 1 ? "even in width" : "even") + " for " +
              chroma_layout_name(size.multiples) + " " + p.encoder;
  }
  return "  resolution = " + size_text(size.planned) + " (" + origin + ")";
}

// What the output keeps of the recording's dates, place and device, and of the file's dates.
void add_kept_dates(Lines& out, const ProbeRecord& source, const EncodePlan& plan,
                    const std::string& container) {
  // Which tags are kept depends on the container, so the caller passes the one really written: the
  // source's extension for audio-only, the plan's output format otherwise.
  const std::string kept =
      recording_tags_summary(recording_tag_entries(source.recording_tags, container));
  if (!kept.empty()) out.push_back("  kept tags  = " + kept);
  out.push_back(std::string("  file dates = ") +
                (plan.keep_file_dates ? "the source's" : "when written"));
}

// The rate decisions of the encode, shared by the Output section and the rules.
struct RateFacts {
  // The bitrate side of the decision; its `threshold_kbps` also feeds the low-bitrate rule.
  RatePlan rates;
  // Empty when no CRF could be resolved; the report then prints "?".
  std::optional<int> crf;
};

// Builds a bare probe record with just the size and the probed flag, so no other property of the
// source enters these rate calculations. Output and rules share the result and therefore quote the
// same numbers.
RateFacts rate_facts(const Prepared& p) {
  ProbeRecord probe;
  probe.probed = true;
  probe.width = p.source.width;
  probe.height = p.source.height;
  // One unknown side is enough to take both from the resolution text, so width and height come
  // from the same place.
  if (probe.width <= 0 || probe.height <= 0) {
    const FrameSize parsed = parse_resolution_value(p.facts.resolution);
    probe.width = parsed.width;
    probe.height = parsed.height;
  }
  RateFacts facts;
  facts.rates = get_video_rate_plan(p.plan, probe, p.plan.resolution, p.encoder);
  facts.crf = resolve_output_crf(p.plan, probe, p.plan.resolution, p.encoder, std::nullopt);
  return facts;
}

// The order of the tests matters: audio-only returns first, because the video settings still in
// the plan have no effect there.
Lines output_section(const QueueItem& item, const Prepared& p,
                     const RateFacts& facts) {
  const EncodePlan& plan = p.plan;
  if (p.audio_only) {
    // The container stays that of the source, so the format shown is its extension, or "source"
    // when the name has none. The kept tags are judged by the same extension.
    const std::string extension = source_extension(item);
    Lines out = {"Output:",
                 "  format     = " + (extension.empty() ? std::string("source") : extension) +
                     " (same as source)",
                 "  video      = stream copy (unchanged)",
                 "  other      = stream copy (unchanged)",
                 "  mode       = audio only",
                 "  GPU decode = off (not needed)",
                 "  resolution = unchanged",
                 "  orientation= unchanged",
                 "  framerate  = unchanged",
                 "  video rate = unchanged"};
    add_kept_dates(out, p.source, plan, extension);
    return out;
  }
  const bool force_10bit = plan.force_10bit;
  const bool sdr_to_hdr10 = plan.sdr_to_hdr10;
  Lines out = {
      "Output:",
      "  format     = " + plan.output_format,
      "  encoder    = " + p.encoder,
      "  quality    = " + plan.quality_preset + " (resolved per source)",
      "  HDR policy = automatic source preservation",
      std::string("  10-bit min = ") + (force_10bit ? "on" : "off"),
      std::string("  SDR→HDR10  = ") + (sdr_to_hdr10 ? "on for SDR sources" : "off"),
      std::string("  GPU decode = ") + (plan.gpu_decode_scale ? "on" : "off"),
  };

  const std::string& speed = plan.preset;
  std::string speed_text = speed;
  // "auto" is compared in folded form and shows what it resolved to, as in "auto → FAST". Without
  // a quality plan, or with an empty effective speed, the chosen text itself is repeated in
  // capitals.
  if (rv::folded(speed) == "auto") {
    const std::string effective = p.quality ? p.quality->effective_speed : "";
    speed_text += " → " + upper_ascii(effective.empty() ? speed : effective);
  }
  // Without a named quality preset there is no speed adjustment to report, so the multiplier reads
  // 1.00.
  out.push_back("  speed      = " + speed_text + " (" +
                two_decimals(p.quality ? p.quality->speed_multiplier : 1.0) +
                "× bitrate efficiency adjustment)");

  const std::string& resolution = plan.resolution;
  const bool preserve = plan.preserve_aspect_ratio;
  const std::string& orientation = plan.orientation;
  if (resolution == "Original") {
    out.push_back(original_resolution_line(p));
  } else {
    // With the aspect ratio preserved, the chosen resolution is a box the picture fits into, so
    // the computed size can be smaller than the text in brackets. Otherwise the chosen size is
    // exact and may stretch the picture.
    out.push_back("  resolution = " +
                  apply_orientation_to_resolution(resolution, orientation, p.source, preserve) +
                  (preserve ? " (fits within " + resolution + ")"
                            : std::string(" (exact; aspect ratio may change)")));
  }
  out.push_back("  orientation= " + orientation);
  out.push_back("  framerate  = " + plan.framerate);
  add_kept_dates(out, p.source, plan, plan.output_format);

  // Colour.
  const bool expansion = sdr_to_hdr10 && !p.source_hdr;
  // The source's depth is a floor, and 10 bits the minimum for a forced 10-bit encode, an SDR to
  // HDR10 conversion or an HDR source. An 8-bit SDR source stays at 8 with no option on and
  // becomes 10 with `force_10bit`; a 12-bit HDR source stays at 12.
  const int depth = std::max(p.source_depth, (force_10bit || expansion || p.source_hdr) ? 10 : 8);
  // `expansion` already excludes HDR sources, so the next branch, the HDR10 fallback, cannot
  // compete with it. Whatever matches neither is reported as keeping the source's colour.
  if (expansion) {
    out.push_back("  color      = HDR10, BT.2020/PQ, " + std::to_string(depth) +
                  "-bit 420 (inverse tone mapped from SDR)");
    out.push_back("  source kept= SDR source is upgraded only; HDR sources bypass this conversion");
  } else if (plan.hdr_mode == HDR_MODE_HDR10_FALLBACK && p.source_hdr) {
    out.push_back("  color      = HDR10, BT.2020/PQ, 10-bit 4:2:0");
  } else {
    // The reason in brackets follows from the depths: 8 raised to 10 reads "10-bit minimum", while
    // 10 staying 10 reads "preserved".
    out.push_back("  color      = " + hdr_type_text(p.source) + ", " + std::to_string(depth) +
                  "-bit " + known_text(p.source.chroma) + " (" +
                  (depth > p.source_depth ? "10-bit minimum" : "preserved") + ")");
    out.push_back("  primaries  = " + known_text(p.source.color_primaries, "unspecified") +
                  " (preserved)");
    out.push_back("  transfer   = " + known_text(p.source.color_transfer, "unspecified") +
                  " (preserved)");
    out.push_back("  matrix     = " + known_text(p.source.color_space, "unspecified") +
                  " (preserved)");
  }

  // Rate control.
  const RatePlan& rates = facts.rates;
  // Bitrate control and CRF exclude each other in the report. The CRF line stays in both cases,
  // and the three bitrate lines further down appear under this same condition.
  if (rates.apply_bitrate_control) {
    out.push_back("  CRF        = n/a (bitrate control)");
  } else if (plan.auto_crf) {
    out.push_back("  CRF        = auto (" + (facts.crf ? std::to_string(*facts.crf) : "?") + ")");
  } else {
    out.push_back("  CRF        = " + (facts.crf ? std::to_string(*facts.crf) : "?"));
  }
  if (rates.apply_bitrate_control && p.quality) {
    const QualityPlan& quality = *p.quality;
    // A matrix bitrate of 0 means that the preset gave no table value for this source, so no basis
    // is claimed.
    if (quality.matrix_bitrate != 0) {
      out.push_back("  rate basis = " + quality.resolution_class + " " + plan.quality_preset +
                    ": " + std::to_string(quality.matrix_bitrate) + " kbps at 30 fps");
    }
    // The cap is mentioned only where it bites. A profile of 8000 kbps under a ceiling of 6000
    // prints 6000; a profile of 5000 prints no line, and neither does a ceiling of 0.
    if (quality.source_ceiling != 0 && quality.profile_bitrate > quality.source_ceiling) {
      out.push_back("  source cap = " + std::to_string(quality.source_ceiling) +
                    " kbps (codec/resolution aware)");
    }
  }
  if (rates.apply_bitrate_control) {
    out.push_back("  bitrate    = " + std::to_string(rates.bitrate_kbps) + " kbps");
    out.push_back("  maxrate    = " + std::to_string(rates.maxrate_kbps) + " kbps");
    out.push_back("  bufsize    = " + std::to_string(rates.bufsize_kbps) + " kbps");
  }
  return out;
}

Lines audio_section(const QueueItem& item, const Prepared& p) {
  const EncodePlan& plan = p.plan;
  // Removal is tested before everything else, because no policy or codec setting matters once the
  // audio is dropped.
  if (plan.remove_audio) return {"Audio:", "  (removed)"};
  const std::string& policy = plan.audio_policy;
  Lines out = {"Audio:", "  mode       = " + audio_policy_label(policy)};
  if (p.audio_only) out.push_back("  only audio streams will be encoded");
  const std::string& codec = plan.audio_codec;
  // The custom settings are listed under every policy, but the track lines below say whether a
  // track uses them.
  out.push_back("  codec      = " + codec);
  out.push_back("  bitrate    = " + plan.audio_bitrate);
  out.push_back("  sample rate= " + plan.sample_rate + " Hz");
  out.push_back("  channels   = " + plan.channels);
  // An audio-only encode keeps the source's container; compatibility is judged against the
  // container the tracks really go into.
  const std::string container = p.audio_only ? source_extension(item) : plan.output_format;
  int n = 0;
  for (const json& stream : p.source.audio_streams) {
    ++n;
    const std::string stream_codec = text_of(stream, "codec_name");
    // A missing or non-positive channel count is taken as stereo, which selects the lower of the
    // two AAC rates below.
    const int channels =
        rv::positive_int(stream, "channels") > 0 ? rv::positive_int(stream, "channels") : 2;
    std::string action;
    // Policies are matched exactly, and any other text falls through to the custom settings. For a
    // 6-channel track, "Compatible" copies it if the container accepts the codec and otherwise
    // encodes AAC at 384 kbps; "Compact" encodes it at 256 kbps without looking at the source
    // codec. These texts have to follow the encode's own audio rules when those change.
    if (policy == "Preserve") {
      action = "copy " + upper_ascii(stream_codec) + " unchanged";
    } else if (policy == "Compatible") {
      action =
          is_compatible_audio_codec(stream_codec, container)
              ? "copy " + upper_ascii(stream_codec) + " unchanged"
              : std::string(channels <= 2 ? "encode AAC at 256 kbps" : "encode AAC at 384 kbps");
    } else if (policy == "Compact") {
      action = channels <= 2 ? "encode AAC at 128 kbps" : "encode AAC at 256 kbps";
    } else {
      action = "use custom " + upper_ascii(codec) + " settings";
    }
    out.push_back("  track " + std::to_string(n) + "    = " + action);
  }
  if (plan.normalize_audio) out.push_back("  normalize  = loudnorm");
  const double volume = plan.volume;
  // 1.0 is exactly representable, so the plain comparison is reliable for an untouched volume.
  if (volume != 1.0) out.push_back("  volume     = " + real_text(volume));
  return out;
}

Lines subtitles_section(const Prepared& p, const std::string& source) {
  // The subtitle mode of the plan is ignored for audio-only encodes, where the tracks are copied
  // along with the rest.
  if (p.audio_only) return {"Subtitles:", "  mode       = stream copy (unchanged)"};
  const std::string& mode = p.plan.subtitle_mode;
  Lines out = {"Subtitles:", "  mode       = " + mode};
  // Other modes use no files beside the source, so the folder is not searched for them.
  if (mode != "embed" && mode != "burn") return out;
  // The files as they stand now; the encode reads the folder again when it starts.
  const std::vector<SidecarSubtitle> files = planned_subtitle_files(path_from_utf8(source), p.plan);
  if (files.empty()) out.push_back("  files      = none found beside the source");
  for (const SidecarSubtitle& file : files)
    out.push_back(std::string(mode == "burn" ? "  burn       = " : "  embed      = ") +
                  subtitle_file_label(file));
  return out;
}

// Audio-only overrides whatever mode the plan holds. Upscaling and rules both ask here, so they
// cannot disagree about whether the picture is enlarged.
std::string upscale_mode(const Prepared& p) {
  return p.audio_only ? std::string("none") : p.plan.upscale_mode;
}

Lines upscaling_section(const Prepared& p) {
  const EncodePlan& plan = p.plan;
  const std::string mode = upscale_mode(p);
  Lines out = {"Upscaling:"};
  if (p.audio_only) {
    out.push_back("  mode       = bypassed (video unchanged)");
  } else {
    // The friendly name is followed by the raw mode in brackets, as in "FFmpeg (basic) [basic]". A
    // mode without a friendly name shows as itself.
    std::string label = mode;
    if (mode == "none") {
      label = "Disabled";
    } else if (mode == "basic" || mode == "ffmpeg_basic") {
      label = "FFmpeg (basic)";
    } else if (mode == "enhanced" || mode == "ffmpeg_enhanced") {
      label = "FFmpeg (enhanced)";
    } else if (mode == "ai") {
      label = "AI upscaling";
    }
    out.push_back("  mode       = " + label + " [" + mode + "]");
  }
  // Also reached by audio-only encodes, whose mode was mapped to "none", so these print the
  // bypassed line and then "(disabled)".
  if (mode == "none" || mode.empty()) {
    out.push_back("  (disabled)");
  } else if (mode == "basic" || mode == "ffmpeg_basic") {
    out.push_back("  sharpen    = " + truth_text(plan.upscale_sharpen));
  } else if (mode == "enhanced" || mode == "ffmpeg_enhanced") {
    out.push_back("  sharpen    = " + truth_text(plan.upscale_sharpen));
    out.push_back("  lanczos    = " + truth_text(plan.upscale_enhanced_lanczos));
    out.push_back("  denoise    = " + truth_text(plan.upscale_enhanced_denoise));
    out.push_back("  deblock    = " + truth_text(plan.upscale_enhanced_deblock));
    out.push_back("  deband     = " + truth_text(plan.upscale_enhanced_deband));
  } else if (mode == "ai") {
    // The model the frame pipeline will really run: a label, the engine's own name of that
    // model, or else the default model.
    const std::string& chosen = plan.upscale_ai_model;
    // The scale printed below comes from this model, not from the plan's own scale setting, which
    // has no say in the AI path.
    const AiModel model = resolve_ai_model(chosen);
    std::string shown(model.label);
    // `resolve_ai_model` leaves the label empty for any text that is not a label.
    // "realesrgan-x4plus" matches the resolved model name and is shown as it is; an unknown text
    // such as "foo" shows the label of the default model instead. Index 3 must remain the x4plus
    // entry if `AI_MODELS` is reordered.
    if (shown.empty())
      shown = rv::trim(chosen) == model.model_name ? std::string(model.model_name)
                                                   : std::string(AI_MODELS[3].label);
    const std::string& profile = plan.upscale_ai_profile;
    const std::string folded_profile = rv::folded(profile);
    // These names repeat the choice made by `ai_profile_prefilter`, with the balanced filter as
    // the default for any other profile. Change both together, or the report will name a filter
    // that is not run.
    std::string prefilter = "unsharp + deband";
    if (starts_with(folded_profile, "fast")) {
      prefilter = "none";
    } else if (starts_with(folded_profile, "max quality")) {
      prefilter = "hqdn3d + deblock";
    }
    out.push_back("  engine     = " + plan.upscale_ai_engine);
    out.push_back("  scale      = " + std::to_string(model.scale) + "x");
    out.push_back("  profile    = " + profile);
    out.push_back("  model      = " + shown + " (" + std::string(model.model_name) + ")");
    out.push_back("  prefilter  = " + prefilter);
  }
  return out;
}

Lines rules_section(const QueueItem& item, const Prepared& p, const RateFacts& facts) {
  // Folded so that the comparison with "hevc" and "h265" does not depend on case.
  const std::string codec = rv::folded(p.source.codec);
  const std::string& res = p.facts.resolution;
  const std::optional<long long> bitrate = p.facts.bitrate_kbps;
  // A resolution text containing "?" has an unknown side and cannot match the same-resolution
  // rule, not even with "Original" chosen.
  const bool res_known = !res.empty() && res.find('?') == std::string::npos;
  const std::string& resolution = p.plan.resolution;

  struct Rule {
    bool on;
    bool matched;
  };
  const Rule hevc{p.plan.skip_if_hevc, codec == "hevc" || codec == "h265"};
  // An unknown bitrate does not match. The threshold itself does: with a threshold of 2500 kbps,
  // 2500 matches and 2501 does not.
  const Rule low{p.plan.skip_if_low_bitrate,
                 bitrate.has_value() && *bitrate <= facts.rates.threshold_kbps};
  // Compares the texts, so a chosen size matches only when written exactly like the source's.
  // "Original" matches any known source size.
  const Rule same{p.plan.skip_if_same_resolution,
                  res_known && (resolution == "Original" || resolution == res)};
  const auto shown = [](const Rule& rule) {
    if (!rule.on) return std::string("OFF");
    return std::string(rule.matched ? "ON (matched)" : "ON (not matched)");
  };
  // The rules combine by "and" over those switched on. With HEVC matched and low bitrate on but
  // not matched the result is False; with HEVC alone on and matched it is True. `all_matched`
  // starts true, so `any_on` is needed to keep an item with no rule on from reading as skipped.
  bool any_on = false;
  bool all_matched = true;
  for (const Rule& rule : {hevc, low, same}) {
    if (!rule.on) continue;
    any_on = true;
    all_matched = all_matched && rule.matched;
  }
  std::string low_line = "  skip_if_low_bitrate     = " + shown(low);
  // The figures are added even when the rule is off, so a user can see what it would compare.
  if (bitrate) {
    low_line += "  [src ≈ " + std::to_string(*bitrate) + " kbps, threshold ≈ " +
                std::to_string(facts.rates.threshold_kbps) + " kbps]";
  }
  const std::string mode = upscale_mode(p);
  // `combined_would_skip` is worked out now from the plan and the record, while `actually_skipped`
  // reads the item's status, so the two can differ, for example before the item has run.
  return {"Rules:",
          "  skip_if_hevc            = " + shown(hevc),
          low_line,
          "  skip_if_same_resolution = " + shown(same),
          "  uses_upscaling          = " + truth_text(mode != "none" && !mode.empty()) +
              "  (mode=" + mode + ")",
          "  combined_would_skip     = " + truth_text(any_on && all_matched),
          "  actually_skipped        = " + truth_text(item.status == ItemStatus::Skipped)};
}

}  // namespace

// `prepare` must come before `rate_facts`, which needs the decided plan and encoder. The result
// has no newline at the end.
std::string format_details_text(const QueueItem& item, const Settings& live) {
  const Prepared prepared = prepare(item, live);
  const RateFacts facts = rate_facts(prepared);

  // Each section is a block of lines; blocks are separated by one empty line. Further sections
  // take their place in this list; the rules stay last.
  std::vector<Lines> sections = {
      status_section(item),
      input_section(prepared.facts),
      audio_tracks_section(prepared.source),
      subtitle_tracks_section(prepared.source),
      output_section(item, prepared, facts),
      audio_section(item, prepared),
      subtitles_section(prepared, item.src_path),
      upscaling_section(prepared),
  };
  // What the check of a finished output found, for items that have one.
  if (item.status == ItemStatus::Done || item.verification)
    sections.push_back(verification_section(item));
  // Added after the optional verification block, which is why it is not part of the list above.
  sections.push_back(rules_section(item, prepared, facts));
  std::string text;
  for (size_t i = 0; i < sections.size(); ++i) {
    // The first newline ends the last line of the previous block and the second makes the empty
    // line. Blocks carry no line breaks at their edges, so sections A, B and C become
    // "A\n\nB\n\nC".
    if (i > 0) text += "\n\n";
    for (size_t j = 0; j < sections[i].size(); ++j) {
      if (j > 0) text += "\n";
      text += sections[i][j];
    }
  }
  return text;
}

}  // namespace trevana
