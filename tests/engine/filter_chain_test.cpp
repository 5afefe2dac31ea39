/*
 * Checks the ffmpeg video filter string built from a probed source, a target resolution, an
 * optional orientation and an encode plan. Small helpers produce the source record and the plan as
 * JSON, which the tests convert and hand to build_upscale_filters. The expected strings fix both
 * the content and the order of the chain: rotation, scaling, then the clean-up filters with
 * sharpening last.
 */
#include "engine/filter_chain.h"

#include <gtest/gtest.h>

#include "engine/encode_plan.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;

ordered_json source(int width, int height, int rotation = 0) {
  // Quarter turns swap the display size, so a 1920x1080 source turned by 90 is shown as 1080x1920.
  // A rotation of -90 is not swapped here.
  const bool turned = rotation == 90 || rotation == 270;
  return ordered_json{{"width", width},
                      {"height", height},
                      {"rotation", rotation},
                      {"display_width", turned ? height : width},
                      {"display_height", turned ? width : height}};
}

// Works on its own copy of the record, so the caller's source stays without a matrix. The matrix
// repeats the record's rotation.
ordered_json with_matrix(ordered_json record) {
  record["side_data_list"] = ordered_json::array(
      {{{"side_data_type", "Display Matrix"}, {"rotation", record["rotation"]}}});
  return record;
}

ordered_json plan(const std::string& mode, std::initializer_list<const char*> switches_on = {},
                  bool preserve = true) {
  ordered_json p{{"upscale_mode", mode}, {"preserve_aspect_ratio", preserve}};
  // Switches that are not named stay absent from the plan instead of being set to false.
  for (const char* name : switches_on) p[name] = true;
  return p;
}

TEST(UpscaleFiltersTest, Chains) {
  const char* all_enhanced[] = {"upscale_enhanced_lanczos", "upscale_enhanced_denoise",
                                "upscale_enhanced_deblock", "upscale_enhanced_deband",
                                "upscale_sharpen"};
  ordered_json everything = plan("ffmpeg_enhanced");
  for (const char* name : all_enhanced) everything[name] = true;
  ordered_json portrait = plan("none");
  portrait["orientation"] = "Portrait";

  struct Case {
    const char* name;
    ordered_json probe;
    std::string resolution;
    ordered_json plan;
    std::string chain;
  };
  // With the aspect ratio preserved, the display size is fitted into the box and rounded to even
  // numbers. A 1080x1920 picture in 1280x720 shrinks by 720/1920 = 0.375 to 405x720, written as
  // 404x720; 1280x720 in 854x480 gives 853.3, written as 854. The factor is capped at 1, yet the
  // scale filter is still written then, as in the "never enlarges" case.
  const Case cases[] = {
      {"rotated source, nothing else", source(1920, 1080, 90), "Original", plan("none"),
       "transpose=1"},
      {"nothing to do", source(1920, 1080), "Original", plan("none"), ""},
      {"a display matrix is ffmpeg's to apply", with_matrix(source(1920, 1080, 90)), "1280x720",
       plan("none"), "scale=404x720"},
      {"180 degrees", source(1920, 1080, 180), "Original", plan("none"), "transpose=1,transpose=1"},
      {"rotation read as -90", source(1920, 1080, -90), "Original", plan("none"), "transpose=2"},
      {"downscale; sharpen ignored in mode none", source(3840, 2160), "1920x1080",
       plan("none", {"upscale_sharpen"}), "scale=1920x1080"},
      {"basic sharpen without scaling", source(1920, 1080), "Original",
       plan("ffmpeg_basic", {"upscale_sharpen"}), "unsharp=5:5:1.0:5:5:0.0"},
      {"basic scale then sharpen", source(1920, 1080, 90), "1280x720",
       plan("ffmpeg_basic", {"upscale_sharpen"}),
       "transpose=1,scale=404x720,unsharp=5:5:1.0:5:5:0.0"},
      {"enhanced, everything", source(1280, 720), "1920x1080",
       [&] {
         // Edits a copy, because the shared plan is used again below. Without aspect preservation
         // the box is taken as it is, so this case does enlarge 1280x720 to 1920x1080.
         ordered_json p = everything;
         p["preserve_aspect_ratio"] = false;
         return p;
       }(),
       "scale=1920x1080:flags=lanczos,hqdn3d=1.5:1.5:6:6,deblock=alpha=1.0:beta=1.0:block=20,"
       "deband,unsharp=5:5:1.0:5:5:0.0"},
      {"enhanced, Lanczos without scaling adds no scale", source(1280, 720), "Original",
       plan("ffmpeg_enhanced", {"upscale_enhanced_lanczos", "upscale_enhanced_deband"}), "deband"},
      {"enhanced plain scale", source(1280, 720), "854x480",
       plan("ffmpeg_enhanced", {"upscale_enhanced_denoise"}), "scale=854x480,hqdn3d=1.5:1.5:6:6"},
      {"preserve never enlarges", source(1280, 720), "1920x1080", plan("none"), "scale=1280x720"},
      {"portrait with Original keeps the display size", source(1920, 1080), "Original", portrait,
       "scale=1920x1080"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(c.probe), c.resolution, std::nullopt,
                                    EncodePlan::from_json(c.plan)),
              c.chain)
        << c.name;

  // Under "ai" the frames are scaled by the AI pipeline: rotation only.
  ordered_json ai = everything;
  // The denoise, deblock, deband and sharpen switches are still on in this copy, so the result
  // shows that the mode overrides them. A rotation of 270 gives transpose=2, the same turn as -90.
  ai["upscale_mode"] = "ai";
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(1920, 1080, 270)), "3840x2160",
                                  std::nullopt, EncodePlan::from_json(ai)),
            "transpose=2");
  // An unknown mode adds neither the scaling asked for nor the sharpening, and raises no error.
  ordered_json unknown = plan("sparkle", {"upscale_sharpen"});
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(1920, 1080)), "1280x720",
                                  std::nullopt, EncodePlan::from_json(unknown)),
            "");
}

TEST(UpscaleFiltersTest, ExplicitOrientationWinsAndAbsentPlanMeansDefaults) {
  ordered_json landscape = plan("none");
  landscape["orientation"] = "Landscape";
  // The explicit choice replaces the plan's: portrait 1080x1920 box for a landscape source.
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(1920, 1080)), "1920x1080",
                                  "Portrait", EncodePlan::from_json(landscape)),
            "scale=1080x608");
  // Source and box are equal here, and the scale filter is written all the same: naming a
  // resolution is enough to get one.
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(1920, 1080)), "1920x1080", "Auto",
                                  EncodePlan::from_json(landscape)),
            "scale=1920x1080");
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(1920, 1080)), "Original",
                                  std::nullopt, EncodePlan{}),
            "");
  // A record without any fields must be accepted too; it has no rotation to undo and Original asks
  // for no scaling.
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(ordered_json::object()), "Original",
                                  std::nullopt, EncodePlan{}),
            "");
  // A default plan still scales: 3840x2160 shrinks by a third in each direction's ratio, 1280/3840
  // = 720/2160, and fills the box exactly.
  EXPECT_EQ(build_upscale_filters(ProbeRecord::from_json(source(3840, 2160)), "1280x720",
                                  std::nullopt, EncodePlan{}),
            "scale=1280x720");
}

}  // namespace
}  // namespace trevana
