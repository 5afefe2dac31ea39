/*
 * Checks how a source's probe record and an encode plan become ffmpeg video options, a CRF, a rate
 * plan and a yes or no for decoding and scaling on CUDA. Tests copy a sample probe or plan as
 * JSON, change a few keys and turn both into typed records; the plan is laid over the fixture's
 * live settings, which fill in the keys it lacks. The functions under test return plain values
 * that are compared directly, so no encode is started and no GPU is needed.
 */
#include "engine/codec_args.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/command_records.h"
#include "engine/encode_plan.h"
#include "engine/settings.h"
#include "policy/quality_plan.h"

namespace trevana {
namespace {

using nlohmann::ordered_json;
using Args = std::vector<std::string>;

bool has(const Args& args, const std::string& item) {
  return std::find(args.begin(), args.end(), item) != args.end();
}

// Looks at the first occurrence of the option. An absent option and one that ends the list both
// give "<missing>", so the tables below can expect the absence of an option in the same way as a
// value.
std::string value_after(const Args& args, const std::string& option) {
  auto it = std::find(args.begin(), args.end(), option);
  return it != args.end() && it + 1 != args.end() ? *(it + 1) : "<missing>";
}

// The plan the encode job hands over for a named preset: the quality plan's rates as text.
ordered_json plan_with_quality(const ordered_json& probe, const std::string& quality,
                               const std::string& encoder, const std::string& speed) {
  ordered_json plan = test::default_balanced_plan();
  // The rates are worked out by the same quality plan the tests compare with, so expectations
  // follow the policy instead of repeating its numbers.
  const ordered_json q = resolve_quality_plan(ProbeRecord::from_json(probe), quality, "Original",
                                              true, encoder, speed);
  plan["quality_preset"] = quality;
  plan["encoder"] = encoder;
  plan["preset"] = q["effective_speed"];
  plan["crf"] = q["x265_crf"];
  // Automatic CRF would take precedence over the crf set above, and a rate mode other than
  // "Custom" would make the three rates below count for nothing. Both keys are needed for the
  // preset's values to reach the options.
  plan["auto_crf"] = false;
  plan["video_rate_mode"] = "Custom";
  plan["video_bitrate_kbps"] = std::to_string(q["bitrate"].get<long long>());
  plan["video_maxrate_kbps"] = std::to_string(q["maxrate"].get<long long>());
  plan["video_bufsize_kbps"] = std::to_string(q["bufsize"].get<long long>());
  return plan;
}

// Holds the live settings and the two conversions the tests share. Every test starts with fresh
// settings, so values set on `live` in one test do not reach another.
class CodecArgsTest : public ::testing::Test {
 protected:
  // The last argument, the current CRF value, is left empty here, so the CRF comes from the plan
  // or the automatic rule. How a current value takes part is tested in OutputCrfRules.
  Args build(const ordered_json& probe, const std::string& encoder, const std::string& speed,
             const ordered_json& plan, const std::string& resolution = "Original") {
    return build_video_codec_args(typed(plan), ProbeRecord::from_json(probe), resolution, encoder,
                                  speed, std::nullopt);
  }
  // A stored plan as an encode reads it: laid over the live settings.
  EncodePlan typed(const ordered_json& plan) const {
    // The snapshot is taken at each call, so a change to `live` counts for plans typed after it. A
    // key present in the JSON wins over the live value; an erased key falls back to it.
    return EncodePlan::from_json(plan, EncodePlan::snapshot(live));
  }
  Settings live;
};

TEST_F(CodecArgsTest, X265WithAutomaticCrfCopiesTheSourceColourDescription) {
  // Comparing the whole list also catches extra options and a changed order. The colour
  // description appears twice, as ffmpeg options and inside the x265 parameters, where ffmpeg's
  // range "tv" is called "limited". The CRF of 24 is the automatic value for HEVC at 1080p.
  const Args args = build(test::sdr_1080p_h264(), "libx265", "fast", test::custom_auto_plan());
  EXPECT_EQ(args, (Args{"-c:v",
                        "libx265",
                        "-preset",
                        "fast",
                        "-crf",
                        "24",
                        "-pix_fmt",
                        "yuv420p",
                        "-profile:v",
                        "main",
                        "-color_primaries",
                        "bt709",
                        "-color_trc",
                        "bt709",
                        "-colorspace",
                        "bt709",
                        "-color_range",
                        "tv",
                        "-x265-params",
                        "colorprim=bt709:transfer=bt709:colormatrix=bt709:range=limited"}));
}

TEST_F(CodecArgsTest, NvencPresetOnHdr10SourceTunesAndSignalsHdr10) {
  const ordered_json probe = test::hdr10_2160p_hevc();
  ordered_json plan = plan_with_quality(probe, "Balanced", "hevc_nvenc", "Auto");
  const ordered_json q = resolve_quality_plan(ProbeRecord::from_json(probe), "Balanced", "Original",
                                              true, "hevc_nvenc");
  const Args tuning = {"-rc",           "vbr", "-tune",        "hq",    "-multipass",   "qres",
                       "-spatial_aq",   "1",   "-temporal_aq", "1",     "-aq-strength", "8",
                       "-rc-lookahead", "16",  "-b_ref_mode",  "middle"};
  const Args colour = {"-color_primaries", "bt2020",   "-color_trc",   "smpte2084",
                       "-colorspace",      "bt2020nc", "-color_range", "tv"};
  // The part both pipelines share: encoder, speed and rates, followed by the tuning. There is no
  // -crf, as this hardware encoder is steered by bitrate. The two variants below differ just in
  // what comes between the tuning and the colour options.
  Args expected = {"-c:v",     "hevc_nvenc",
                   "-preset",  "p5",
                   "-b:v",     std::to_string(q["bitrate"].get<long long>()) + "k",
                   "-maxrate", std::to_string(q["maxrate"].get<long long>()) + "k",
                   "-bufsize", std::to_string(q["bufsize"].get<long long>()) + "k"};
  expected.insert(expected.end(), tuning.begin(), tuning.end());
  Args software = expected;
  software.insert(software.end(), {"-pix_fmt", "p010le", "-profile:v", "main10"});
  software.insert(software.end(), colour.begin(), colour.end());
  EXPECT_EQ(build(probe, "hevc_nvenc", "p5", plan), software);

  // With this key set, the -pix_fmt pair disappears while the main10 profile and the colour
  // options stay in the same order. Frames on the CUDA path are in GPU memory, where a software
  // pixel format such as p010le does not apply.
  plan["_cuda_pipeline"] = true;
  Args cuda = expected;
  cuda.insert(cuda.end(), {"-profile:v", "main10"});
  cuda.insert(cuda.end(), colour.begin(), colour.end());
  EXPECT_EQ(build(probe, "hevc_nvenc", "p5", plan), cuda);
}

TEST_F(CodecArgsTest, SdrExpansionWritesFixedMasteringMetadata) {
  // Expansion turns an 8-bit bt709 source into 10-bit PQ output, so pixel format, profile and all
  // colour tags have to change together. The source has no mastering data to copy, hence the fixed
  // values. x265 counts luminance in steps of 0.0001 cd/m², so L(10000000,1) means a peak of 1000
  // and a black level of 0.0001.
  ordered_json plan = test::custom_auto_plan();
  plan["sdr_to_hdr10"] = true;
  const Args args = build(test::sdr_1080p_h264(), "libx265", "fast", plan);
  EXPECT_EQ(value_after(args, "-pix_fmt"), "yuv420p10le");
  EXPECT_EQ(value_after(args, "-profile:v"), "main10");
  EXPECT_EQ(value_after(args, "-color_primaries"), "bt2020");
  EXPECT_EQ(value_after(args, "-color_trc"), "smpte2084");
  EXPECT_EQ(value_after(args, "-colorspace"), "bt2020nc");
  EXPECT_EQ(value_after(args, "-color_range"), "tv");
  EXPECT_EQ(value_after(args, "-x265-params"),
            "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:"
            "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)"
            "L(10000000,1):max-cll=1000,400");

  // An HDR source is never "expanded": it keeps its own HDR10 metadata.
  const Args hdr = build(test::hdr10_2160p_hevc(), "libx265", "fast", plan);
  // The plan still has sdr_to_hdr10 switched on. Both cases give max-cll=1000,400, so the
  // primaries in master-display are what tells the source's own metadata from the fixed set.
  const std::string params = value_after(hdr, "-x265-params");
  EXPECT_EQ(params.find("G(8500,39850)"), std::string::npos) << params;
  EXPECT_NE(params.find("master-display=G(13250,34500)B(7500,3000)R(34000,16000)"),
            std::string::npos)
      << params;
  EXPECT_NE(params.find("max-cll=1000,400"), std::string::npos) << params;
}

TEST_F(CodecArgsTest, DepthProfileAndColourByEncoderAndSource) {
  ordered_json bare = test::sdr_1080p_h264();
  for (const char* key : {"color_primaries", "color_transfer", "color_space", "color_range"})
    bare[key] = "";
  // Made from the HDR10 sample by changing type and transfer. The side data is emptied too, which
  // is why the expected x265 parameters for HLG end at the range, with no master-display or
  // max-cll.
  ordered_json hlg = test::hdr10_2160p_hevc();
  hlg["hdr_type"] = "hlg";
  hlg["color_transfer"] = "arib-std-b67";
  hlg["side_data_list"] = ordered_json::array();
  ordered_json twelve = test::sdr_1080p_h264();
  // Just bit_depth changes, so the 12-bit pixel format and profile expected below must come from
  // this field.
  twelve["bit_depth"] = 12;
  const ordered_json plan = test::custom_auto_plan();
  ordered_json forced = plan;
  forced["force_10bit"] = true;
  ordered_json fallback = plan;
  fallback["hdr_mode"] = "HDR10 fallback";

  // One row is a source, encoder and plan with the five option values expected from them;
  // "<missing>" means the option must be absent. The name is printed on failure, as all rows share
  // one loop.
  struct Case {
    const char* name;
    ordered_json probe;
    std::string encoder;
    ordered_json plan;
    std::string pix_fmt, profile, primaries, transfer, x265_params;
  };
  const Case cases[] = {
      {"h264_nvenc never gets a pixel format", twelve, "h264_nvenc", plan, "<missing>", "<missing>",
       "bt709", "bt709", "<missing>"},
      {"libx264 never gets a pixel format", test::hdr10_2160p_hevc(), "libx264", plan, "<missing>",
       "<missing>", "bt2020", "smpte2084", "<missing>"},
      {"no colour description, no x265 params", bare, "libx265", plan, "yuv420p", "main",
       "<missing>", "<missing>", "<missing>"},
      {"HLG keeps its own tags", hlg, "libx265", plan, "yuv420p10le", "main10", "bt2020",
       "arib-std-b67", "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc:range=limited"},
      {"HDR10 fallback signals PQ for an HLG source", hlg, "libx265", fallback, "yuv420p10le",
       "main10", "bt2020", "smpte2084",
       "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited"},
      {"12-bit stays 12-bit", twelve, "libx265", plan, "yuv420p12le", "main12", "bt709", "bt709",
       "colorprim=bt709:transfer=bt709:colormatrix=bt709:range=limited"},
      {"forced 10-bit keeps SDR tags", test::sdr_1080p_h264(), "libx265", forced, "yuv420p10le",
       "main10", "bt709", "bt709",
       "colorprim=bt709:transfer=bt709:colormatrix=bt709:range=limited"},
      {"hevc_qsv 10-bit", test::hdr10_2160p_hevc(), "hevc_qsv", plan, "yuv420p10le", "main10",
       "bt2020", "smpte2084", "<missing>"},
  };
  for (const Case& c : cases) {
    const Args args = build(c.probe, c.encoder, "medium", c.plan);
    EXPECT_EQ(value_after(args, "-pix_fmt"), c.pix_fmt) << c.name;
    EXPECT_EQ(value_after(args, "-profile:v"), c.profile) << c.name;
    EXPECT_EQ(value_after(args, "-color_primaries"), c.primaries) << c.name;
    EXPECT_EQ(value_after(args, "-color_trc"), c.transfer) << c.name;
    EXPECT_EQ(value_after(args, "-x265-params"), c.x265_params) << c.name;
  }
}

// An RGB capture (OBS lossless, FFV1, PNG clips) is converted to YUV on the way: its RGB matrix,
// which ffmpeg would refuse as an option value, and its full range are not copied onto it.
TEST_F(CodecArgsTest, AnRgbSourceLendsTheYuvOutputNoMatrixOrRange) {
  ordered_json capture = test::sdr_1080p_h264();
  capture["pix_fmt"] = "bgr0";
  capture["color_space"] = "gbr";
  capture["color_range"] = "pc";
  // The second source has no matrix name but keeps the full range, so RGB has to be recognised
  // from the pixel format rather than from "gbr" alone.
  ordered_json png = capture;
  png["pix_fmt"] = "rgb24";
  png["color_space"] = "";
  for (const ordered_json& source : {capture, png}) {
    SCOPED_TRACE(source["pix_fmt"].get<std::string>());
    for (const char* encoder : {"libx265", "libx264", "hevc_nvenc"}) {
      const Args args = build(source, encoder, "medium", test::custom_auto_plan());
      EXPECT_EQ(value_after(args, "-colorspace"), "<missing>") << encoder;
      EXPECT_EQ(value_after(args, "-color_range"), "<missing>") << encoder;
      // Primaries and transfer still describe the picture after the conversion to YUV, so they are
      // copied. The x265 parameters below follow the same split and stop after the transfer,
      // without colormatrix or range.
      EXPECT_EQ(value_after(args, "-color_primaries"), "bt709") << encoder;
    }
    EXPECT_EQ(
        value_after(build(source, "libx265", "medium", test::custom_auto_plan()), "-x265-params"),
        "colorprim=bt709:transfer=bt709");
  }
}

TEST_F(CodecArgsTest, SpeedTextAndNvencTuningOnlyForNamedPresets) {
  const ordered_json probe = test::sdr_1080p_h264();
  const ordered_json plan = test::custom_auto_plan();
  // Speed text is lower-cased and trimmed before use: "P5" becomes "p5", and " Auto " counts as
  // Auto. Auto and an empty speed leave -preset out, so the encoder's own default applies.
  EXPECT_EQ(value_after(build(probe, "hevc_nvenc", "P5", plan), "-preset"), "p5");
  EXPECT_FALSE(has(build(probe, "hevc_nvenc", " Auto ", plan), "-preset"));
  EXPECT_FALSE(has(build(probe, "hevc_vaapi", "", plan), "-preset"));
  // "Custom" names no preset: no NVENC tuning, but still bitrate control (hardware encoder).
  const Args custom = build(probe, "hevc_nvenc", "p4", plan);
  EXPECT_FALSE(has(custom, "-rc"));
  EXPECT_TRUE(has(custom, "-b:v"));
  EXPECT_FALSE(has(custom, "-crf"));
  // Maximum Quality asks for full-resolution multipass and a longer look-ahead.
  const Args max = build(probe, "h264_nvenc", "p7",
                         plan_with_quality(probe, "Maximum Quality", "h264_nvenc", "Auto"));
  // Balanced gives "qres" and 16 for the same two options in the HDR10 test above, so these values
  // show that the tuning depends on the preset's name.
  EXPECT_EQ(value_after(max, "-multipass"), "fullres");
  EXPECT_EQ(value_after(max, "-rc-lookahead"), "32");
}

TEST_F(CodecArgsTest, OutputCrfRules) {
  const ordered_json probe = test::sdr_1080p_h264();
  // The last resort of the CRF rules. It differs from the CRFs in the plans below, so a result of
  // 19 can only have come from the live settings.
  live.at("quality").set(19LL);
  ordered_json manual = test::custom_auto_plan();
  manual["auto_crf"] = false;
  manual["crf"] = 18;
  ordered_json text_crf = manual;
  text_crf["crf"] = "20.9";
  ordered_json no_crf = manual;
  no_crf.erase("crf");
  const ordered_json automatic = test::custom_auto_plan();

  struct Case {
    const char* name;
    std::string encoder;
    const ordered_json* plan;
    std::optional<std::string_view> current;
    std::optional<int> expected;
  };
  // The rows follow the order of precedence. A hardware encoder gives no CRF at all; automatic CRF
  // ignores the current value, so "20" still gives 24; then come a readable current value, the
  // plan's crf and the live quality. Fractions are cut off, not rounded: "23.9" gives 23 and
  // "20.9" gives 20.
  const Case cases[] = {
      {"hardware encoder has none", "hevc_nvenc", &manual, "20", std::nullopt},
      {"automatic: 1080p HEVC", "libx265", &automatic, "20", 24},
      {"automatic: 1080p H.264", "libx264", &automatic, std::nullopt, 22},
      {"current value wins, truncated", "libx265", &manual, "23.9", 23},
      {"unreadable current value takes the plan's", "libx265", &manual, "abc", 18},
      {"plan crf without a current value", "libx265", &manual, std::nullopt, 18},
      {"plan crf stored as text", "libx265", &text_crf, std::nullopt, 20},
      {"no crf anywhere but live", "libx265", &no_crf, std::nullopt, 19},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_output_crf(typed(*c.plan), ProbeRecord::from_json(probe), "Original",
                                 c.encoder, c.current),
              c.expected)
        << c.name;

  // Output size decides the automatic CRF: 1280x720 HEVC -> 25.
  EXPECT_EQ(resolve_output_crf(typed(automatic), ProbeRecord::from_json(probe), "1280x720",
                               "libx265", std::nullopt),
            25);
}

TEST_F(CodecArgsTest, RatePlanModeAndEntriesComeFromThePlanOverTheLiveSettings) {
  const ordered_json probe = test::sdr_1080p_h264();
  // Live settings that would give different answers, to show that a complete plan ignores them.
  live.at("video_rate_mode").set(std::string("Custom"));
  // These values differ from the plan's on purpose: 3000 kbps, 1280x720 and libx264 would each
  // show up in the results if a key of a complete plan were ignored.
  live.at("video_bitrate_kbps").set(std::string("3000"));
  live.at("resolution").set(std::string("1280x720"));
  live.at("encoder").set(std::string("libx264"));

  const ordered_json automatic = test::custom_auto_plan();
  RatePlan plan = get_video_rate_plan(typed(automatic), ProbeRecord::from_json(probe));
  // The automatic rates are filled in even when bitrate control is off, so a caller has to look at
  // this flag before using them.
  EXPECT_FALSE(plan.apply_bitrate_control);
  EXPECT_EQ(plan.target_width, 1920);
  EXPECT_EQ(plan.bitrate_kbps, 1500);  // automatic HEVC rate for 1080p

  ordered_json custom = automatic;
  custom["video_rate_mode"] = "Custom";
  // A trailing "k" is accepted, so "5000k" is read as 5000. Each rate is resolved by itself:
  // giving just the bitrate leaves the peak at its automatic value, even where that is lower, as
  // with 1950 here.
  custom["video_bitrate_kbps"] = "5000k";
  plan = get_video_rate_plan(typed(custom), ProbeRecord::from_json(probe));
  EXPECT_TRUE(plan.apply_bitrate_control);
  EXPECT_EQ(plan.bitrate_kbps, 5000);
  EXPECT_EQ(plan.maxrate_kbps, 1950);  // still automatic

  // Entries of a mode other than exactly "Custom" are ignored; an empty mode means "Auto".
  for (const char* mode : {"custom", "Auto", ""}) {
    // The mode is compared exactly, so "custom" in lower case does not switch bitrate control on
    // although the plan still holds the 5000k entry. An empty mode in the plan is not replaced by
    // the live "Custom" either.
    ordered_json other = custom;
    other["video_rate_mode"] = mode;
    EXPECT_FALSE(
        get_video_rate_plan(typed(other), ProbeRecord::from_json(probe)).apply_bitrate_control)
        << mode;
  }

  // The live settings alone: mode "Custom" with 3000 kbps, 1280x720 with H.264 rates.
  plan = get_video_rate_plan(EncodePlan::snapshot(live), ProbeRecord::from_json(probe));
  EXPECT_TRUE(plan.apply_bitrate_control);
  EXPECT_EQ(plan.bitrate_kbps, 3000);
  EXPECT_EQ(plan.target_width, 1280);
  EXPECT_EQ(plan.maxrate_kbps, 1500);  // automatic H.264 peak for 1280x720

  // A plan that lacks a key gets just that key from the live settings.
  ordered_json partial = custom;
  // Erasing differs from emptying: an absent key is taken from the live settings. The mode is
  // still the plan's "Custom", so the live 3000 kbps replaces the erased 5000.
  partial.erase("video_bitrate_kbps");
  EXPECT_EQ(get_video_rate_plan(typed(partial), ProbeRecord::from_json(probe)).bitrate_kbps, 3000);
}

TEST_F(CodecArgsTest, RecommendedCrfFollowsTheOutputSizeAndEncoder) {
  const ordered_json probe = test::sdr_1080p_h264();
  // The same 1080p source is used with different output sizes, so the size asked for decides, not
  // the source's. With libx265, 1080p gives 24 and 3840x2160 gives 22, while libx264 at 1280x720
  // gives 23 where libx265 gets 25. A probe record without a size is treated like 1080p and gives
  // 24.
  EXPECT_EQ(get_recommended_crf(ProbeRecord::from_json(probe), "Original", "libx265", true), 24);
  EXPECT_EQ(get_recommended_crf(ProbeRecord::from_json(probe), "1280x720", "libx264", true), 23);
  EXPECT_EQ(get_recommended_crf(ProbeRecord::from_json(probe), "3840x2160", "libx265", false), 22);
  EXPECT_EQ(
      get_recommended_crf(ProbeRecord::from_json(ordered_json()), "Original", "libx265", true),
      24);  // no size
}

TEST_F(CodecArgsTest, CudaDecodeScaleEligibility) {
  ordered_json base = test::custom_auto_plan();
  base["gpu_decode_scale"] = true;
  const ordered_json probe = test::sdr_1080p_h264();
  // This baseline has to be eligible first. Each table row then changes one key of it, so a false
  // result can be put down to that key.
  EXPECT_TRUE(can_use_cuda_decode_scale(typed(base), ProbeRecord::from_json(probe), "hevc_nvenc"));

  struct Case {
    const char* name;
    std::string key;
    ordered_json value;
    bool expected;
  };
  // CUDA is ruled out where the picture needs work beyond a plain scale: expansion, enhanced or AI
  // upscaling, sharpening, burnt subtitles. Embedded subtitles rule it out too, whereas a basic
  // upscale and removed subtitles do not.
  const Case plan_cases[] = {
      {"switch off", "gpu_decode_scale", false, false},
      {"SDR expansion", "sdr_to_hdr10", true, false},
      {"basic upscale", "upscale_mode", "ffmpeg_basic", true},
      {"enhanced upscale", "upscale_mode", "ffmpeg_enhanced", false},
      {"AI upscale", "upscale_mode", "ai", false},
      {"sharpen", "upscale_sharpen", true, false},
      {"subtitles removed", "subtitle_mode", "remove", true},
      {"subtitles burnt", "subtitle_mode", "burn", false},
      {"subtitles embedded", "subtitle_mode", "embed", false},
  };
  for (const Case& c : plan_cases) {
    // A fresh copy for each row, so that changes do not add up from one row to the next.
    ordered_json plan = base;
    plan[c.key] = c.value;
    EXPECT_EQ(can_use_cuda_decode_scale(typed(plan), ProbeRecord::from_json(probe), "hevc_nvenc"),
              c.expected)
        << c.name;
  }
  EXPECT_FALSE(can_use_cuda_decode_scale(typed(base), ProbeRecord::from_json(probe), "libx265"));
  // The encoder name is matched without regard to case, and H.264 NVENC qualifies as well as HEVC.
  EXPECT_TRUE(can_use_cuda_decode_scale(typed(base), ProbeRecord::from_json(probe), "H264_NVENC"));
  for (int rotation : {90, 180, 270}) {
    ordered_json rotated = probe;
    rotated["rotation"] = rotation;
    EXPECT_FALSE(
        can_use_cuda_decode_scale(typed(base), ProbeRecord::from_json(rotated), "hevc_nvenc"));
  }
  // A full turn leaves the picture upright, so 360 has to count as no rotation, unlike the three
  // quarter-turn steps above.
  ordered_json full_turn = probe;
  full_turn["rotation"] = 360;
  EXPECT_TRUE(
      can_use_cuda_decode_scale(typed(base), ProbeRecord::from_json(full_turn), "hevc_nvenc"));
  // An HDR source with the expansion switch on is not expanded, so CUDA stays possible.
  ordered_json expanding = base;
  // The same switch makes an SDR source ineligible in the table above. What counts is whether the
  // expansion would really take place, so the source has to be looked at along with the plan.
  expanding["sdr_to_hdr10"] = true;
  EXPECT_TRUE(can_use_cuda_decode_scale(
      typed(expanding), ProbeRecord::from_json(test::hdr10_2160p_hevc()), "hevc_nvenc"));
}

}  // namespace
}  // namespace trevana
