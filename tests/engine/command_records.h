// Hand-made probe records and plans for the command-building tests, in the shape the prober and the
// plan snapshot produce.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace trevana::test {

using nlohmann::ordered_json;

// One audio entry as ffprobe reports it: the sample rate and bit rate are strings, while the index
// and channel count are numbers. Both rates and the language are fixed, so a test that needs
// others must overwrite them. The count and layout go in unchecked, so 0 and "" can describe a
// track without a usable channel count.
inline ordered_json audio_stream(int index, const std::string& codec, int channels,
                                 const std::string& layout) {
  return ordered_json{{"index", index},        {"codec_name", codec},
                      {"codec_type", "audio"}, {"sample_rate", "48000"},
                      {"channels", channels},  {"channel_layout", layout},
                      {"bit_rate", "192000"},  {"tags", {{"language", "eng"}}}};
}

// The codec name goes in as given, so a test can pass "SubRip" to check that text formats are
// recognised whatever their case.
inline ordered_json subtitle_stream(int index, const std::string& codec) {
  return ordered_json{{"index", index},
                      {"codec_name", codec},
                      {"codec_type", "subtitle"},
                      {"tags", {{"language", "eng"}}}};
}

// 1920x1080 30 fps H.264, 8-bit SDR tagged BT.709 throughout (limited range), 8000 kbps of video
// and one stereo AAC track.
inline ordered_json sdr_1080p_h264() {
  // The numbers agree with each other: 8000000 bit/s of video and the 192000 of the AAC track come
  // to about the 8200000 of the whole file. With a rotation of 0 the display size equals the coded
  // size; a test that turns the picture changes the rotation and, where the scaled size depends on
  // it, the display size too.
  return ordered_json{
      {"codec", "h264"},
      {"width", 1920},
      {"height", 1080},
      {"rotation", 0},
      {"display_width", 1920},
      {"display_height", 1080},
      {"bitrate", 8200000},
      {"video_bitrate", 8000000},
      {"format", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"duration", 60.0},
      {"audio_channels", 2},
      {"audio_channel_layout", "stereo"},
      {"audio_streams", ordered_json::array({audio_stream(1, "aac", 2, "stereo")})},
      {"subtitle_streams", ordered_json::array()},
      {"has_chapters", false},
      {"pix_fmt", "yuv420p"},
      {"bit_depth", 8},
      {"chroma", "420"},
      {"hdr_type", "sdr"},
      {"is_hdr", false},
      {"color_primaries", "bt709"},
      {"color_transfer", "bt709"},
      {"color_space", "bt709"},
      {"color_range", "tv"},
      {"field_order", "progressive"},
      {"fps", 30.0},
      {"has_mastering_display", false},
      {"mastering_max_luminance", nullptr},
      {"mastering_min_luminance", nullptr},
      {"max_cll", nullptr},
      {"max_fall", nullptr},
      {"dolby_vision_profile", nullptr},
      {"dolby_vision_level", nullptr},
      {"dolby_vision_compatibility_id", nullptr},
      {"side_data_list", ordered_json::array()},
  };
}

// 3840x2160 HEVC, 10-bit HDR10 (BT.2020/PQ) with mastering display and content light level.
inline ordered_json hdr10_2160p_hevc() {
  // Starting from the SDR record keeps whatever is not overwritten below: 30 fps, 60 seconds,
  // 4:2:0, limited range and the stereo AAC track. A change to the base record shows up here too.
  ordered_json r = sdr_1080p_h264();
  r["codec"] = "hevc";
  // ordered_json keeps its members in a vector, so inserting a key can invalidate references to
  // others. The chained assignment relies on both keys existing in the base record.
  r["width"] = r["display_width"] = 3840;
  r["height"] = r["display_height"] = 2160;
  r["bitrate"] = 40200000;
  r["video_bitrate"] = 40000000;
  r["pix_fmt"] = "yuv420p10le";
  r["bit_depth"] = 10;
  r["hdr_type"] = "hdr10";
  r["is_hdr"] = true;
  r["color_primaries"] = "bt2020";
  r["color_transfer"] = "smpte2084";
  r["color_space"] = "bt2020nc";
  r["has_mastering_display"] = true;
  // The values are fractions in text form: red_x is 34000/50000 = 0.68, and the luminance runs
  // from 50/10000 = 0.005 to 10000000/10000 = 1000 cd/m², equal to the content light maximum of
  // 1000.
  r["side_data_list"] = ordered_json::array({{{"side_data_type", "Mastering display metadata"},
                                              {"red_x", "34000/50000"},
                                              {"red_y", "16000/50000"},
                                              {"green_x", "13250/50000"},
                                              {"green_y", "34500/50000"},
                                              {"blue_x", "7500/50000"},
                                              {"blue_y", "3000/50000"},
                                              {"white_point_x", "15635/50000"},
                                              {"white_point_y", "16450/50000"},
                                              {"min_luminance", "50/10000"},
                                              {"max_luminance", "10000000/10000"}},
                                             {{"side_data_type", "Content light level metadata"},
                                              {"max_content", 1000},
                                              {"max_average", 400}}});
  return r;
}

// The plan of an encode with the default settings after the job applied the "Balanced" quality
// plan for sdr_1080p_h264() and "libx265" at "fast": 4500 x 1.1 = 4950 kbps, peak 8500, buffer
// 17000.
inline ordered_json default_balanced_plan() {
  // The rates are strings without a unit; "4950" becomes "4950k" on the command line. The buffer
  // is twice the peak, 2 x 8500 = 17000. The crf of 21 stays in the plan although the Custom rate
  // mode encodes by bitrate.
  return ordered_json{
      {"quality_preset", "Balanced"},
      {"gpu_decode_scale", false},
      {"output_format", "mp4"},
      {"force_10bit", false},
      {"sdr_to_hdr10", false},
      {"hdr_mode", "Preserve"},
      {"encoder", "libx265"},
      {"preset", "fast"},
      {"resolution", "Original"},
      {"preserve_aspect_ratio", true},
      {"orientation", "Auto"},
      {"framerate", "Original"},
      {"crf", 21},
      {"auto_crf", false},
      {"video_rate_mode", "Custom"},
      {"video_bitrate_kbps", "4950"},
      {"video_maxrate_kbps", "8500"},
      {"video_bufsize_kbps", "17000"},
      {"audio_policy", "Compatible"},
      {"audio_codec", "aac"},
      {"audio_bitrate", "192k"},
      {"sample_rate", "48000"},
      {"channels", "2"},
      {"volume", 1.0},
      {"normalize_audio", false},
      {"remove_audio", false},
      {"audio_only", false},
      {"subtitle_mode", "none"},
      {"clip_enabled", false},
      {"clip_start", 0.0},
      {"clip_end", 0.0},
      {"upscale_mode", "none"},
      {"upscale_sharpen", false},
      {"skip_if_hevc", false},
      {"skip_if_low_bitrate", false},
      {"skip_if_same_resolution", false},
  };
}

// A plan without a named quality preset: rate mode "Auto", automatic CRF.
inline ordered_json custom_auto_plan() {
  // Encoder, speed and audio policy stay as in the balanced plan.
  ordered_json plan = default_balanced_plan();
  plan["quality_preset"] = "Custom";
  plan["crf"] = 22;
  plan["auto_crf"] = true;
  plan["video_rate_mode"] = "Auto";
  // All three rates go to "auto" together, so no fixed number is left behind under the Auto mode.
  plan["video_bitrate_kbps"] = plan["video_maxrate_kbps"] = plan["video_bufsize_kbps"] = "auto";
  return plan;
}

}  // namespace trevana::test
