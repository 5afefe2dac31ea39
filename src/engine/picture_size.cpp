/*
 * Plans the size of the pictures an encode gets, and what must go with a changed size. The two
 * planning functions, one for ordinary encodes and one for upscaled frames, fill a PictureSize
 * from the probe record and the plan. They set made_even only when the planned size is the shown
 * one with its odd sides trimmed. The ratio filter and the status line depend on that flag and
 * give nothing without it, so planning has to come first.
 */
#include "engine/picture_size.h"

#include "engine/codec_args.h"
#include "engine/encode_plan.h"

namespace trevana {

namespace {

// The source's sample aspect ratio as the upright pictures have it.
std::optional<SampleAspectRatio> shown_ratio(const ProbeRecord& probe_record) {
  const auto coded = parse_sample_aspect_ratio(probe_record.sample_aspect_ratio);
  if (!coded) return std::nullopt;
  return shown_sample_aspect_ratio(*coded, probe_record.rotation);
}

FrameSize fitted_size(const ProbeRecord& probe_record, const EncodePlan& plan,
                      std::string_view resolution, std::string_view orientation) {
  // "Original" is passed on as no resolution at all, which leaves only the orientation to act on
  // the size.
  const std::optional<std::string_view> requested =
      resolution == "Original" ? std::nullopt : std::optional<std::string_view>(resolution);
  return parse_resolution_value(apply_orientation_to_resolution(
      requested, orientation, probe_record, plan.preserve_aspect_ratio));
}

}  // namespace

SideMultiples encoder_side_multiples(std::string_view encoder, std::string_view input_pix_fmt) {
  const EncoderRow* row = find_encoder(encoder);
  // The input's layout counts only for a row that carries exactly this name; an unknown encoder,
  // or a row found under another name, gets even sides.
  if (row != nullptr && row->keeps_source_chroma && row->name == encoder)
    return side_multiples_for_pix_fmt(input_pix_fmt);
  return EVEN_SIDES;
}

std::string chroma_layout_name(SideMultiples multiples) {
  if (multiples == EVEN_SIDES) return "4:2:0";
  if (multiples.width == 2 && multiples.height == 1) return "4:2:2";
  return "4:4:4";
}

std::string size_text(FrameSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

PictureSize planned_picture_size(const ProbeRecord& probe_record, const EncodePlan& plan,
                                 std::string_view resolution,
                                 std::optional<std::string_view> orientation) {
  // The option has no effect on an HDR source, whose own pixel format then sets the multiples.
  const bool sdr_expansion = plan.sdr_to_hdr10 && !probe_record.is_hdr;
  const std::string pix_fmt = sdr_expansion ? std::string("yuv420p10le") : probe_record.pix_fmt;
  PictureSize size;
  size.shown = record_display_size(probe_record);
  size.multiples = encoder_side_multiples(plan.encoder, pix_fmt);
  size.sample_aspect_ratio = shown_ratio(probe_record);
  if (resolution == "Original") {
    // A 1921x1081 source becomes 1920x1080 for 4:2:0 but 1920x1081 for 4:2:2, which binds only the
    // width. The orientation is not looked at here.
    size.planned = align_down(size.shown, size.multiples);
    size.made_even = size.planned != size.shown;
  } else {
    size.planned =
        fitted_size(probe_record, plan, resolution, orientation ? *orientation : plan.orientation);
    // A box the source already fits keeps its size but for the odd sides the fit made even: the
    // same correction, and the sample aspect ratio is kept the same way.
    size.made_even =
        size.planned != size.shown && size.planned == align_down(size.shown, EVEN_SIDES);
  }
  return size;
}

PictureSize planned_ai_picture_size(const ProbeRecord& probe_record, const EncodePlan& plan,
                                    int ai_scale) {
  const std::string& resolution = plan.resolution;
  const std::string& orientation = plan.orientation;
  const FrameSize source = record_display_size(probe_record);
  // A scale of zero or less counts as 1, so the shown size cannot collapse to nothing.
  const int scale = std::max(1, ai_scale);
  PictureSize size;
  size.shown = {source.width * scale, source.height * scale};
  // The frames are RGB images: libx264 keeps them 4:4:4, the others are given 4:2:0.
  size.multiples = encoder_side_multiples(plan.encoder, "rgb24");
  size.sample_aspect_ratio = shown_ratio(probe_record);
  // Three times 641x361 gives 1923x1083, trimmed to 1922x1082 for a 4:2:0 encoder. Any other
  // choice is fitted from the source's size, not the upscaled one, and leaves made_even false, so
  // neither a ratio filter nor a status line follows.
  if (resolution == "Original" && orientation == "Auto") {
    size.planned = align_down(size.shown, size.multiples);
    size.made_even = size.planned != size.shown;
  } else {
    size.planned = fitted_size(probe_record, plan, resolution, orientation);
  }
  return size;
}

std::optional<std::string> kept_sample_aspect_filter(const PictureSize& size) {
  if (!size.made_even || !size.sample_aspect_ratio) return std::nullopt;
  return "setsar=" + std::to_string(size.sample_aspect_ratio->num) + "/" +
         std::to_string(size.sample_aspect_ratio->den);
}

std::optional<std::string> even_size_status_line(const PictureSize& size,
                                                 std::string_view file_name,
                                                 std::string_view encoder) {
  if (!size.made_even) return std::nullopt;
  // A height multiple of 1 leaves the height free, so the text asks only for an even width.
  const bool width_only = size.multiples.height == 1;
  return "📐 " + std::string(file_name) + ": " + std::string(encoder) + " writes " +
         chroma_layout_name(size.multiples) + " pictures, which need " +
         (width_only ? "an even width" : "even sides") + "; encoding " + size_text(size.planned) +
         " instead of " + size_text(size.shown) + ".";
}

}  // namespace trevana
