#include "engine/filter_chain.h"

#include <vector>

#include "engine/plan_values.h"
#include "policy/geometry.h"

namespace trevana {

using json = nlohmann::ordered_json;
namespace pv = plan_values;

std::string build_upscale_filters(const json& probe_record, std::string_view resolution,
                                  std::optional<std::string_view> orientation, const json* plan) {
  std::vector<std::string> filters;
  if (auto rotate = rotation_handling_for(probe_record).filter) filters.push_back(*rotate);

  const std::string chosen_orientation =
      orientation ? std::string(*orientation) : pv::text_or(plan, "orientation", "Auto");
  const std::string mode = pv::text_or(plan, "upscale_mode", "none");
  const bool sharpen = pv::boolean_or(plan, "upscale_sharpen", false);
  const bool scaling_wanted = resolution != "Original" || chosen_orientation != "Auto";
  const std::string target =
      apply_orientation_to_resolution(resolution, chosen_orientation, probe_record,
                                      pv::boolean_or(plan, "preserve_aspect_ratio", true));

  const auto joined = [&filters] {
    std::string chain;
    for (const auto& f : filters) chain += (chain.empty() ? "" : ",") + f;
    return chain;
  };

  if (mode == "none" || mode == "ffmpeg_basic") {
    if (scaling_wanted) filters.push_back("scale=" + target);
    if (mode == "ffmpeg_basic" && sharpen) filters.emplace_back(UPSCALE_SHARPEN_FILTER);
    return joined();
  }
  if (mode == "ffmpeg_enhanced") {
    if (scaling_wanted) {
      filters.push_back(
          "scale=" + target +
          (pv::boolean_or(plan, "upscale_enhanced_lanczos", false) ? ":flags=lanczos" : ""));
    }
    if (pv::boolean_or(plan, "upscale_enhanced_denoise", false))
      filters.emplace_back(UPSCALE_DENOISE_FILTER);
    if (pv::boolean_or(plan, "upscale_enhanced_deblock", false))
      filters.emplace_back(UPSCALE_DEBLOCK_FILTER);
    if (pv::boolean_or(plan, "upscale_enhanced_deband", false))
      filters.emplace_back(UPSCALE_DEBAND_FILTER);
    if (sharpen) filters.emplace_back(UPSCALE_SHARPEN_FILTER);
    return joined();
  }
  return joined();
}

}  // namespace trevana
