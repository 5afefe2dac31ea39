/*
 * Gathers ffmpeg filter texts in running order and joins them with commas. The rotation filter
 * goes in first; the upscale mode then decides which scaling and clean-up filters follow. The
 * scale target is worked out once, before the mode is looked at, so the branches share it through
 * add_scale.
 */
#include "engine/filter_chain.h"

#include <vector>

#include "engine/encode_plan.h"
#include "engine/picture_size.h"
#include "policy/geometry.h"

namespace trevana {

std::string build_upscale_filters(const ProbeRecord& probe_record, std::string_view resolution,
                                  std::optional<std::string_view> orientation,
                                  const EncodePlan& plan) {
  std::vector<std::string> filters;
  if (auto rotate = rotation_handling_for(probe_record).filter) filters.push_back(*rotate);

  // Only the presence of an orientation is tested, so an explicit empty text also wins over the
  // plan's.
  const std::string chosen_orientation = orientation ? std::string(*orientation) : plan.orientation;
  const std::string& mode = plan.upscale_mode;
  const bool sharpen = plan.upscale_sharpen;
  const PictureSize picture =
      planned_picture_size(probe_record, plan, resolution, chosen_orientation);
  const bool original = resolution == "Original";
  // An odd side the encoder cannot take is scaled away even when no size was asked for.
  const bool scaling_wanted = !original || chosen_orientation != "Auto" || picture.made_even;
  const std::string target =
      original ? size_text(picture.planned)
               : apply_orientation_to_resolution(resolution, chosen_orientation, probe_record,
                                                 plan.preserve_aspect_ratio);
  const auto add_scale = [&](std::string_view flags) {
    filters.push_back("scale=" + target + std::string(flags));
    // This has to follow its scale directly: ffmpeg's scale adjusts the sample aspect ratio to the
    // new size, and setsar then puts the kept ratio back.
    if (auto sar = kept_sample_aspect_filter(picture)) filters.push_back(*sar);
  };

  const auto joined = [&filters] {
    std::string chain;
    // The comma goes before each filter but the first, so an empty list gives "".
    for (const auto& f : filters) chain += (chain.empty() ? "" : ",") + f;
    return chain;
  };

  if (mode == "none" || mode == "ffmpeg_basic") {
    if (scaling_wanted) add_scale("");
    if (mode == "ffmpeg_basic" && sharpen) filters.emplace_back(UPSCALE_SHARPEN_FILTER);
    return joined();
  }
  if (mode == "ffmpeg_enhanced") {
    if (scaling_wanted) add_scale(plan.upscale_enhanced_lanczos ? ":flags=lanczos" : "");
    if (plan.upscale_enhanced_denoise) filters.emplace_back(UPSCALE_DENOISE_FILTER);
    if (plan.upscale_enhanced_deblock) filters.emplace_back(UPSCALE_DEBLOCK_FILTER);
    if (plan.upscale_enhanced_deband) filters.emplace_back(UPSCALE_DEBAND_FILTER);
    // Sharpening comes last so that it works on the cleaned picture; placed earlier it would also
    // strengthen noise and block edges.
    if (sharpen) filters.emplace_back(UPSCALE_SHARPEN_FILTER);
    return joined();
  }
  // Under "ai" the frame pipeline sizes the pictures itself; any other mode still owes the encoder
  // a size it can take.
  if (mode != "ai" && picture.made_even) add_scale("");
  return joined();
}

}  // namespace trevana
