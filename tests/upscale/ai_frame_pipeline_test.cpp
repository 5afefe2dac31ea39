// The frame-based AI upscale: its model table, pre-filters and command lines, and whole AI encodes
// through the encode job with the real ffmpeg and the AI upscaler stand-in (tests/tools).
#include "upscale/ai_frame_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "app/encode_thread_context.h"
#include "app/text_util.h"
#include "core/app_core.h"
#include "engine/output_checks.h"
#include "engine/output_paths.h"
#include "engine/plan.h"
#include "engine/settings.h"
#include "support/encode_harness.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "upscale/ai_frame_commands.h"
#include "upscale/ai_models.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace media = test::media;
using Args = std::vector<std::string>;

// Finds `part` as an unbroken run, which ties an option to the value right behind it. Arguments in
// between make it fail.
bool has_sequence(const Args& args, const Args& part) {
  return std::search(args.begin(), args.end(), part.begin(), part.end()) != args.end();
}

// Compares whole arguments, so "-c" does not match "-c:a".
bool has(const Args& args, const std::string& value) {
  return std::find(args.begin(), args.end(), value) != args.end();
}

// ---- Model table, profiles and frame rate -------------------------------------------------------

TEST(AiModels, TheLabelDecidesModelAndScale) {
  struct Case {
    const char* label;
    const char* model;
    int scale;
  };
  // The multiplication sign is written as its two UTF-8 bytes. Blank text selects the 2× video
  // model, while text that matches no label falls back to realesrgan-x4plus. "AnimeVideo v3 (3x)"
  // with a plain x therefore yields scale 4, not 3.
  const Case cases[] = {
      {"AnimeVideo v3 (2\xC3\x97)", "realesr-animevideov3-x2", 2},
      {"AnimeVideo v3 (3\xC3\x97)", "realesr-animevideov3-x3", 3},
      {"AnimeVideo v3 (4\xC3\x97)", "realesr-animevideov3-x4", 4},
      {"RealESRGAN x4plus (4\xC3\x97)", "realesrgan-x4plus", 4},
      {"RealESRGAN x4plus Anime (4\xC3\x97)", "realesrgan-x4plus-anime", 4},
      {"", "realesr-animevideov3-x2", 2},
      {"   ", "realesr-animevideov3-x2", 2},
      {"realesrgan-x4plus", "realesrgan-x4plus", 4},   // the control's initial text
      {"AnimeVideo v3 (3x)", "realesrgan-x4plus", 4},  // not the label's "×"
      {"something else", "realesrgan-x4plus", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AiModel model = resolve_ai_model(c.label);
    EXPECT_EQ(model.model_name, c.model);
    EXPECT_EQ(model.scale, c.scale);
  }
  // From a stored plan: the scale setting plays no part; an absent or null model is the setting's
  // default, the control's initial text.
  const auto planned = [](const json& plan) {
    // Goes through the stored form of a plan, so the defaults that from_json() fills in are tested
    // along with the table.
    return resolve_ai_model(EncodePlan::from_json(plan).upscale_ai_model);
  };
  // The label says 3 and the scale setting says "4x"; the label wins.
  EXPECT_EQ(
      planned(json{{"upscale_ai_model", "AnimeVideo v3 (3\xC3\x97)"}, {"upscale_ai_scale", "4x"}})
          .scale,
      3);
  // An absent model is not the same as an empty one: an empty label in the table above gives the
  // 2× video model, an absent key gives realesrgan-x4plus.
  EXPECT_EQ(planned(json::object()).model_name, "realesrgan-x4plus");
  EXPECT_EQ(planned(json{{"upscale_ai_model", nullptr}}).scale, 4);
}

TEST(AiModels, TheProfileChoosesThePreFilter) {
  const std::string balanced = "unsharp=5:5:0.7,deband";
  const std::string max_quality = "hqdn3d=4:3:6:6,deblock=block=8:alpha=0.125";
  struct Case {
    const char* profile;
    std::optional<std::string> filter;
  };
  // Case and surrounding blanks do not matter, and the letter in brackets may be missing. "max"
  // alone is too short to select the strongest filter and gets the balanced one, like any other
  // unknown profile here. No value means that frames are extracted without a pre-filter.
  const Case cases[] = {
      {"fast (A)", std::nullopt},
      {"  FAST ", std::nullopt},
      {"balanced (B)", balanced},
      {"", balanced},
      {"max quality (C)", max_quality},
      {" Max Quality", max_quality},
      {"max", balanced},
      {"ultra", balanced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    EXPECT_EQ(ai_profile_prefilter(c.profile), c.filter);
  }
  // Normalizing trims and lowers the text but keeps the bracketed letter, and an empty profile
  // becomes the balanced one.
  EXPECT_EQ(normalize_ai_profile("  Fast (A) "), "fast (a)");
  EXPECT_EQ(normalize_ai_profile(""), "balanced (b)");
}

TEST(AiModels, TheImageSequenceRateReadsBackAsTheSourceRate) {
  // The text has as many digits as it takes to read back as the same number: 24000/1001 needs 17
  // of them, while 25 and 29.97 stay short.
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json{{"fps", 24000.0 / 1001.0}})),
            "23.976023976023978");
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json{{"fps", 25.0}})), "25");
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json{{"fps", 29.97}})), "29.97");
  // Image files carry no frame rate, so one has to be named in any case. A missing, zero or
  // unreadable rate gives 30.
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json::object())), "30");
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json{{"fps", 0}})), "30");
  EXPECT_EQ(ai_image_sequence_rate(ProbeRecord::from_json(json{{"fps", "n/a"}})), "30");
}

// ---- Command lines ------------------------------------------------------------------------------

class AiFrameCommands : public ::testing::Test {
 protected:
  Settings settings;
  const fs::path ffmpeg = "/opt/t/ffmpeg";
  // A fixed folder, so that the expected command lines can be written out. for_source() would give
  // a different name on each call.
  const AiWorkFolder work = AiWorkFolder::at("/out/.My Show.42-0123abcd.ai-work");
  // An upright 1280x720 source at 25 frames a second. Tests change this JSON and convert it again,
  // so a change has to be made before the conversion that is meant to see it.
  json probe = {{"width", 1280}, {"height", 720}, {"display_width", 1280}, {"display_height", 720},
                {"rotation", 0}, {"fps", 25.0},   {"bit_depth", 8},        {"audio_channels", 2}};
  // Initialized from `settings`, which therefore has to be declared first. The tests then change
  // the plan itself; later changes to the settings would not be seen here.
  EncodePlan plan = EncodePlan::snapshot(settings);

  // Copies the plan and the probe as they are at the time of the call, so tests have to change
  // those first. What it does not fill in, such as the output frame rate or the burn filter, is
  // set on the result.
  AiFinalEncodeInputs final_inputs(const std::string& resolution = "Original", int scale = 2) {
    AiFinalEncodeInputs in;
    in.ffmpeg = ffmpeg;
    in.work = work;
    in.image_rate = ai_image_sequence_rate(ProbeRecord::from_json(probe));
    in.probe = ProbeRecord::from_json(probe);
    // A second probe beside the source's own, because rate control has to judge the picture by a
    // different size than scaling does.
    in.rate_probe = ai_rate_probe(ProbeRecord::from_json(probe), resolution, scale);
    in.resolution = resolution;
    in.plan = plan;
    in.written_file = "/out/.My Show.abc.partial.mp4";
    return in;
  }
};

TEST_F(AiFrameCommands, TheWorkFolderIsNamedAfterTheSourceStem) {
  // A hidden name of the program's own, new for every run: a user's ".My Show.42-0123abcd.ai-work"
  // is never it.
  const AiWorkFolder fresh = AiWorkFolder::for_source("/out", "/media/My Show.mkv");
  // The name is random, so it is checked by parsing it back into the stem and the kind.
  const auto parsed = parse_hidden_file_name(path_to_utf8(fresh.root.filename()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->stem, "My Show");
  EXPECT_EQ(parsed->kind, "ai-work");
  EXPECT_EQ(fresh.root.parent_path(), fs::path("/out"));
  // The same source and folder give another name the second time, so two runs do not share their
  // frames.
  EXPECT_NE(AiWorkFolder::for_source("/out", "/media/My Show.mkv").root, fresh.root);
  // The two patterns differ in the folder alone: a frame keeps its number and file name on its way
  // through the engine.
  EXPECT_EQ(work.frame_pattern(),
            fs::path("/out/.My Show.42-0123abcd.ai-work/frames/frame_%08d.png"));
  EXPECT_EQ(work.upscaled_frame_pattern(),
            fs::path("/out/.My Show.42-0123abcd.ai-work/frames_up/frame_%08d.png"));
  EXPECT_EQ(work.audio, fs::path("/out/.My Show.42-0123abcd.ai-work/audio.mka"));
}

TEST_F(AiFrameCommands, ExtractionTurnsFramesUprightBeforeThePreFilter) {
  probe["rotation"] = 90;
  // The probe reports a rotation but no display matrix. ffmpeg's own rotation is switched off and
  // the turn is done by "transpose=1" instead.
  EXPECT_EQ(ai_frame_extraction_command(ffmpeg, "/media/My Show.mkv", plan,
                                        ProbeRecord::from_json(probe), std::nullopt, work),
            (Args{"/opt/t/ffmpeg", "-y", "-noautorotate", "-i", "/media/My Show.mkv", "-vf",
                  "transpose=1", "/out/.My Show.42-0123abcd.ai-work/frames/frame_%08d.png"}));
  // The turn comes first, so the pre-filter already works on upright frames.
  EXPECT_EQ(
      ai_extraction_filters(ProbeRecord::from_json(probe), std::string("unsharp=5:5:0.7,deband")),
      "transpose=1,unsharp=5:5:0.7,deband");
  // A display matrix is applied by ffmpeg itself; the frames carry none.
  probe["side_data_list"] = json::array({{{"side_data_type", "Display Matrix"}}});
  // With a display matrix, ffmpeg turns the frames while decoding. Adding "transpose" as well
  // would turn them twice, so both it and "-noautorotate" are gone.
  EXPECT_EQ(ai_frame_extraction_command(ffmpeg, "/media/My Show.mkv", plan,
                                        ProbeRecord::from_json(probe), std::nullopt, work),
            (Args{"/opt/t/ffmpeg", "-y", "-i", "/media/My Show.mkv",
                  "/out/.My Show.42-0123abcd.ai-work/frames/frame_%08d.png"}));
  probe["rotation"] = 0;
  // Profile "fast" on an upright source: no "-vf" at all.
  EXPECT_FALSE(has(ai_frame_extraction_command(ffmpeg, "s.mkv", plan, ProbeRecord::from_json(probe),
                                               ai_profile_prefilter("fast (A)"), work),
                   "-vf"));
}

TEST_F(AiFrameCommands, BothExtractionsCoverTheSameTrimmedRange) {
  plan.clip_enabled = true;
  plan.clip_start = 1.5;
  plan.clip_end = 4;
  const Args frames = ai_frame_extraction_command(
      ffmpeg, "/media/s.mkv", plan, ProbeRecord::from_json(probe), std::nullopt, work);
  const Args audio = ai_audio_extraction_command(ffmpeg, "/media/s.mkv", plan, work);
  // "-ss" and "-to" stand before "-i" and so limit the reading of the input. The sound is
  // extracted by a separate command, and if its range differed from that of the frames, the two
  // would not fit together in the final encode.
  EXPECT_EQ(Args(frames.begin(), frames.begin() + 6),
            (Args{"/opt/t/ffmpeg", "-y", "-ss", "1.500", "-to", "4.000"}));
  // The sound is copied as it is, so it is not encoded once here and again in the final encode.
  EXPECT_EQ(audio,
            (Args{"/opt/t/ffmpeg", "-y", "-ss", "1.500", "-to", "4.000", "-i", "/media/s.mkv",
                  "-vn", "-c:a", "copy", "/out/.My Show.42-0123abcd.ai-work/audio.mka"}));
}

TEST_F(AiFrameCommands, TheEngineGetsFoldersScaleAndModel) {
  // The engine works from folder to folder, without the frame pattern. "-s" and "-n" come from the
  // same resolved model, so the scale 3 and the name ending in x3 cannot disagree.
  EXPECT_EQ(ai_engine_command("/i/ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan", work,
                              resolve_ai_model("AnimeVideo v3 (3\xC3\x97)")),
            (Args{"/i/ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan", "-i",
                  "/out/.My Show.42-0123abcd.ai-work/frames", "-o",
                  "/out/.My Show.42-0123abcd.ai-work/frames_up", "-s", "3", "-n",
                  "realesr-animevideov3-x3"}));
}

TEST_F(AiFrameCommands, FinalEncodeWithAudio) {
  plan.normalize_audio = true;
  plan.volume = 2;
  plan.channels = "1";
  plan.framerate = "30";
  plan.subtitle_mode = "remove";
  AiFinalEncodeInputs in = final_inputs();
  // Set beside the plan's own frame rate, since final_inputs() does not carry it over. The images
  // are read at the source's 25 frames a second and converted to 30 by the "-r" on the output
  // side.
  in.framerate = "30";
  const EncodeCommand command = ai_final_encode_command(in);
  const Args& a = command.args;
  // The order of the inputs fixes the numbers in "-map": the images are input 0 and the sound is
  // input 1.
  EXPECT_EQ(Args(a.begin(), a.begin() + 14),
            (Args{"/opt/t/ffmpeg", "-y", "-framerate", "25", "-i",
                  "/out/.My Show.42-0123abcd.ai-work/frames_up/frame_%08d.png", "-i",
                  "/out/.My Show.42-0123abcd.ai-work/audio.mka", "-map", "0:v:0", "-map", "1:a:0",
                  "-c:v", "libx265"}));
  // "loudnorm" comes before "volume=2.0" because the normalization brings the sound to a set
  // loudness and would undo a gain applied earlier.
  EXPECT_TRUE(
      has_sequence(a, {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "1", "-af",
                       "loudnorm,volume=2.0", "-r", "30", "-sn", "/out/.My Show.abc.partial.mp4"}));
  EXPECT_EQ(a.back(), "/out/.My Show.abc.partial.mp4");
  EXPECT_FALSE(has(a, "-vf"));  // "Original" and "Auto": the upscaled size stays
  EXPECT_TRUE(command.log_lines.empty());
}

TEST_F(AiFrameCommands, FinalEncodeWithoutAudio) {
  AiFinalEncodeInputs in = final_inputs();
  in.with_audio = false;
  const Args a = ai_final_encode_command(in).args;
  // One input and one mapping are left, those of the images. Naming the missing sound file would
  // make ffmpeg fail.
  EXPECT_EQ(std::count(a.begin(), a.end(), "-map"), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "-i"), 1);
  EXPECT_TRUE(has(a, "-an"));
  EXPECT_FALSE(has(a, "-c:a"));
}

TEST_F(AiFrameCommands, CopiedAudioIsNeitherFilteredNorReencoded) {
  plan.audio_codec = "copy";
  plan.normalize_audio = true;
  // ffmpeg cannot filter a stream that it copies, so the normalization asked for is dropped and a
  // log line tells the user.
  const EncodeCommand command = ai_final_encode_command(final_inputs());
  EXPECT_TRUE(has_sequence(command.args, {"-c:a", "copy", "/out/.My Show.abc.partial.mp4"}));
  EXPECT_FALSE(has(command.args, "-af"));
  EXPECT_EQ(command.log_lines,
            (Args{"ℹ️ Audio codec is Copy; channel, normalization, and volume settings are "
                  "ignored."}));
}

TEST_F(AiFrameCommands, FinalEncodeBurnsAfterScalingAndEmbedsAfterTheAudio) {
  plan.preserve_aspect_ratio = true;
  AiFinalEncodeInputs in = final_inputs("1920x1080", 2);
  in.burn_filter = "subtitles=filename=x";
  // The text is drawn after scaling, so it is rendered at the final size and not shrunk with the
  // picture. The engine's frames are 2560x1440 here and are brought down to 1280x720.
  EXPECT_TRUE(has_sequence(ai_final_encode_command(in).args,
                           {"-vf", "scale=1280x720,subtitles=filename=x"}));

  in = final_inputs();
  in.output_extension = "mkv";
  // The subtitle file becomes the third input, after the images and the sound, and is therefore
  // mapped as "2:0". In "-metadata:s:s:0" the 0 counts subtitle streams of the output instead.
  in.subtitle_files = {{"/media/My Show.en.srt", "srt", "eng", "English", false, false}};
  const Args a = ai_final_encode_command(in).args;
  EXPECT_TRUE(has_sequence(
      a, {"-i", "/out/.My Show.42-0123abcd.ai-work/audio.mka", "-i", "/media/My Show.en.srt",
          "-map", "0:v:0", "-map", "1:a:0", "-map", "2:0", "-c:v"}));
  EXPECT_TRUE(has_sequence(a, {"-c:s", "copy", "-metadata:s:s:0", "language=eng", "-metadata:s:s:0",
                               "title=English", "/out/.My Show.abc.partial.mp4"}));
}

TEST_F(AiFrameCommands, RateControlSeesTheUpscaledSizeAndScalingFollowsTheSourceSize) {
  // "Original": rate control sees the frames the engine made (three times the source).
  const ProbeRecord rate = ai_rate_probe(ProbeRecord::from_json(probe), "Original", 3);
  // Three times 1280x720 is 3840x2160. The frame rate is left alone, as the engine makes one
  // picture from each frame.
  EXPECT_EQ(rate.width, 3840);
  EXPECT_EQ(rate.height, 2160);
  EXPECT_EQ(rate.display_width, 3840);
  EXPECT_EQ(rate.display_height, 2160);
  EXPECT_EQ(rate.fps, 25.0);
  // With a box as the resolution, the upscaled size is not what gets encoded, so the probe keeps
  // the source's 1280.
  EXPECT_EQ(ai_rate_probe(ProbeRecord::from_json(probe), "1920x1080", 3).width, 1280);

  // A box is fitted to the source's own display size, which is never enlarged.
  plan.preserve_aspect_ratio = true;
  // The box would have room for 1920x1080, but the fit starts from the source's 1280x720 and does
  // not enlarge it, although the frames read here are 2560 wide.
  EXPECT_TRUE(has_sequence(ai_final_encode_command(final_inputs("1920x1080", 2)).args,
                           {"-vf", "scale=1280x720"}));
  // An orientation other than "Auto" scales even at "Original".
  plan.orientation = "Portrait";
  EXPECT_TRUE(has(ai_final_encode_command(final_inputs()).args, "-vf"));
}

// ---- Whole AI encodes ---------------------------------------------------------------------------

using Outcome = test::EncodeJobOutcome;
using test::proc_state;

// A test installation folder with the real ffmpeg and ffprobe and the AI upscaler stand-in where
// the program looks for the engine.
class AiEncodeTest : public ::testing::Test {
 protected:
  // Takes the place of the user's configuration folder, so the tests neither read nor change real
  // settings.
  test::TempDir config{"trevana_ai_cfg"};
  test::TempDir work{"trevana_ai_work"};
  test::TempDir install{"trevana_ai_install"};
  test::RecordingHost host;
  // A pointer, because the core may be built only after SetUp() has set the configuration folder
  // and laid out the installation.
  std::unique_ptr<AppCore> core;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The engine has to be in place before an encode looks for it under the installation folder
    // that the core is given.
    test::lay_out_ai_install(install.path());
    core = std::make_unique<AppCore>(host, AppCore::Options{install.path()});
  }
  void TearDown() override {
    core.reset();
    ::unsetenv("TREVANA_AI_STANDIN_FAIL");
    ::unsetenv("TREVANA_AI_STANDIN_WAIT_FOR");
  }

  // The AI path with the model of scale 2 and a quick encoder speed.
  json ai_plan(const json& changes = json::object()) {
    // Starts from the current settings, then applies the AI defaults, then `changes`. These come
    // last and win, so a test can replace even the "ultrafast" preset.
    json plan = snapshot_plan(core->settings);
    plan["upscale_mode"] = "ai";
    plan["upscale_ai_model"] = "AnimeVideo v3 (2\xC3\x97)";
    plan["quality_preset"] = "Custom";
    plan["preset"] = "ultrafast";
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    return plan;
  }

  // Returns while the job is under way, so a test can act on the running processes. finish() then
  // waits for the outcome; encode() does both in one call.
  test::EncodeJobRun start(const fs::path& src, const fs::path& dest, json plan) {
    return test::EncodeJobRun(*core, path_to_utf8(src), path_to_utf8(dest), std::move(plan));
  }

  template <class Pred>
  void pump_until(Pred done, std::chrono::seconds limit = 300s) {
    // The job needs the UI thread while it runs, so waiting means serving UI tasks until the
    // condition holds. A plain sleep would leave those tasks undone.
    test::serve_ui_until(*core, done, limit);
  }

  Outcome finish(test::EncodeJobRun& job) { return job.finish(); }

  Outcome encode(const fs::path& src, const fs::path& dest, json plan) {
    auto job = start(src, dest, std::move(plan));
    return finish(job);
  }

  // Waits for a running child of this program whose command line has `part`; its pid.
  long wait_for_child(const std::string& part) { return test::wait_for_child_with(*core, part); }

  // Finds `part` anywhere in a line, so callers may leave out the parts that vary.
  bool logged(const std::string& part) const {
    return std::any_of(
        host.status_lines.begin(), host.status_lines.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }

  // What a folder holds, by name.
  static std::vector<std::string> names_in(const fs::path& folder) {
    // A folder that does not exist gives an empty list instead of an exception. Names starting
    // with a dot are included, which the checks for leftover work folders rely on.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One second of a generated picture without sound, in the same 160x120 as the other clips, so
  // that expect_upscaled() fits it too.
  fs::path silent_clip() {
    const fs::path clip = work / "silent.mp4";
    test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", path_to_utf8(clip)});
    return clip;
  }

  // Expects a 160x120 source, the 2× model and a destination folder that was empty before. A
  // failed ASSERT leaves this helper only, and the calling test carries on.
  void expect_upscaled(const fs::path& src, const Outcome& o, const json& plan, size_t audio) {
    ASSERT_TRUE(o.result.is_encoded()) << o.failure;
    const fs::path output = path_from_utf8(*o.result.output_path);
    const json out = core->prober->ffprobe_info(output).to_json();
    // Twice 160x120 is 320x240. Any other size would mean that the frames were not upscaled or
    // were scaled again afterwards.
    EXPECT_EQ(out["width"], 320);
    EXPECT_EQ(out["height"], 240);
    EXPECT_EQ(out["codec"], "hevc");
    EXPECT_EQ(out["audio_streams"].size(), audio);
    // Compares the length of the output with that of the source under the same plan, which would
    // catch lost frames or a wrong image rate.
    EXPECT_TRUE(
        validate_encoded_duration(*core->prober, src, output, EncodePlan::from_json(plan)).first);
    // Only the output is left in the destination: no work folder, no hidden file.
    EXPECT_EQ(names_in(output.parent_path()), std::vector<std::string>{output.filename()});
  }
};

TEST_F(AiEncodeTest, UpscalesTwiceWithTheAudioKept) {
  const fs::path src = media::sdr_h264_aac(160, 120, 1.0);
  const json plan = ai_plan();
  const Outcome o = encode(src, work / "out", plan);
  expect_upscaled(src, o, plan, 1);
  EXPECT_EQ(path_from_utf8(*o.result.output_path), work / "out" / "sdr_160x120_1.mp4");
  EXPECT_TRUE(logged("🎨 AI Upscaling first: sdr_160x120_1.mp4"));
  EXPECT_TRUE(logged(
      "🚀 Running AI upscaler: " +
      path_to_utf8(install / "ai_engines" / "RealESRGAN" / "linux" / "realesrgan-ncnn-vulkan") +
      " (model=realesr-animevideov3-x2, scale=2x)"));
  EXPECT_TRUE(logged("🎬 Now encoding from AI-upscaled frames: sdr_160x120_1.mp4"));
  // Matched up to the opening bracket, because what follows it differs between runs.
  EXPECT_NE(host.history.find("sdr_160x120_1.mp4: ✅ Encoded with AI Upscaling ("),
            std::string::npos)
      << host.history;
}

// The subtitle file is drawn into the upscaled frames by the final encode.
TEST_F(AiEncodeTest, BurnsSubtitlesIntoTheUpscaledFrames) {
  // Copied into the work folder so that clip.srt can lie beside it with the same stem, which is
  // how it is found.
  const fs::path src = work / "clip.mp4";
  fs::copy_file(media::sdr_h264_aac(160, 120, 1.0), src);
  test::write_file(work / "clip.srt", "1\n00:00:00,000 --> 00:00:01,000\nBIG TEXT\n\n");
  // The two encodes differ in the subtitle mode alone, so a difference between the pictures comes
  // from the text.
  const Outcome burned = encode(src, work / "burned", ai_plan({{"subtitle_mode", "burn"}}));
  const Outcome plain = encode(src, work / "plain", ai_plan());
  ASSERT_TRUE(burned.result.is_encoded()) << burned.failure;
  ASSERT_TRUE(plain.result.is_encoded()) << plain.failure;
  // The subtitle is shown for the whole second of the clip. A share of 0.001 of 320x240 pixels is
  // about 77 pixels: enough to ignore nothing but tiny differences, and far less than the text
  // covers.
  EXPECT_GT(test::changed_pixel_share(path_from_utf8(*burned.result.output_path),
                                      path_from_utf8(*plain.result.output_path), 0.5, work.path()),
            0.001);
  EXPECT_TRUE(logged("💬 clip.mp4: burning clip.srt (und) into the picture."));
}

TEST_F(AiEncodeTest, UpscalesSourcesWithoutAudioAndWithAudioRemoved) {
  const fs::path silent = silent_clip();
  const json plan = ai_plan();
  const Outcome o = encode(silent, work / "silent_out", plan);
  expect_upscaled(silent, o, plan, 0);
  EXPECT_TRUE(logged("ℹ️ silent.mp4 has no audio stream"));

  // The second way to an output without sound: the source has an audio stream, but the plan
  // removes it.
  const fs::path src = media::sdr_h264_aac(160, 120, 1.0);
  const json removed = ai_plan({{"remove_audio", true}});
  expect_upscaled(src, encode(src, work / "removed_out", removed), removed, 0);
}

TEST_F(AiEncodeTest, ForceStopDuringTheEngineRunKillsItAndLeavesNothing) {
  ::setenv("TREVANA_AI_STANDIN_WAIT_FOR", (work / "never").c_str(), 1);
  const fs::path dest = work / "stop";
  auto job = start(media::sdr_h264_aac(160, 120, 1.0), dest, ai_plan());
  // The engine's command line names the "frames_up" folder. The final encode reads from there too,
  // but it starts only after the engine has ended, so the process found here is the engine.
  const long engine = wait_for_child("frames_up");
  const std::vector<std::string> during = names_in(dest);
  // While the job runs, the destination holds nothing but the hidden work folder. This also makes
  // sure that the empty folder at the end is the result of a cleanup.
  ASSERT_EQ(during.size(), 1u);
  ASSERT_TRUE(parse_hidden_file_name(during[0]));
  ASSERT_TRUE(fs::is_directory(dest / during[0] / "frames"));
  core->flags.force_stopping = true;
  const Outcome o = finish(job);
  EXPECT_EQ(o.result.outcome, EncodeOutcome::stopped);
  EXPECT_TRUE(logged("💥 Force stop during AI upscaling – killing AI process."));
  EXPECT_FALSE(process_is_alive(engine));
  EXPECT_EQ(o.failure, "");  // a stop is no failure of the file
  EXPECT_TRUE(names_in(dest).empty());
}

TEST_F(AiEncodeTest, PauseLetsTheEngineRunAndFreezesOnlyTheFinalEncode) {
  // Creating this file lets the waiting engine finish, so the test decides when the final encode
  // begins.
  const fs::path go = work / "go";
  ::setenv("TREVANA_AI_STANDIN_WAIT_FOR", go.c_str(), 1);
  // The slow preset keeps the final encode running long enough to be caught and frozen.
  auto job =
      start(media::sdr_h264_aac(160, 120, 1.0), work / "pause", ai_plan({{"preset", "slow"}}));
  const long engine = wait_for_child("frames_up");
  core->flags.paused = true;
  core->ui.process_ui_tasks();
  std::this_thread::sleep_for(300ms);
  // 'T' is the state of a stopped process. The short sleep gives a wrongly applied pause time to
  // show.
  EXPECT_NE(proc_state(engine), 'T');
  test::write_file(go, "");
  // "-framerate" stands in the final encode's command line and in neither the extraction's nor the
  // engine's, so it tells ffmpeg's two runs apart.
  const long final_encode = wait_for_child("-framerate");
  // The pause was set before this process existed, so it has to be applied to a newly started
  // encode as well.
  pump_until([&] { return proc_state(final_encode) == 'T'; }, 60s);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(proc_state(final_encode), 'T');  // stays frozen while paused
  // The encode has to carry on from where it was frozen; the checks below need a complete output.
  core->flags.paused = false;
  const Outcome o = finish(job);
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  EXPECT_EQ(core->prober->ffprobe_info(path_from_utf8(*o.result.output_path)).width, 320);
}

TEST_F(AiEncodeTest, AFailingEngineFailsTheFileWithItsText) {
  ::setenv("TREVANA_AI_STANDIN_FAIL", "3|vkCreateInstance failed -9", 1);
  const fs::path dest = work / "fail";
  const Outcome o = encode(media::sdr_h264_aac(160, 120, 1.0), dest, ai_plan());
  EXPECT_EQ(o.result.outcome, EncodeOutcome::failed);
  EXPECT_TRUE(logged("❌ AI upscaler exited with code 3"));
  EXPECT_NE(o.failure.find("AI upscaler exited with code 3"), std::string::npos) << o.failure;
  EXPECT_NE(o.failure.find("vkCreateInstance failed -9"), std::string::npos) << o.failure;
  EXPECT_TRUE(names_in(dest).empty());
}

TEST_F(AiEncodeTest, AFailingFinalEncodeLeavesNoOutput) {
  const fs::path dest = work / "bad";
  // The unknown preset matters to the video encoder alone, so extraction and the engine succeed
  // and the failure comes in the last step.
  const Outcome o =
      encode(media::sdr_h264_aac(160, 120, 1.0), dest, ai_plan({{"preset", "nosuchpreset"}}));
  EXPECT_EQ(o.result.outcome, EncodeOutcome::failed);
  EXPECT_TRUE(logged("❌ Error during AI final encode."));
  EXPECT_NE(o.failure.find("nosuchpreset"), std::string::npos) << o.failure;
  // Nothing under the output name, so a retry encodes again instead of finding an output.
  EXPECT_TRUE(names_in(dest).empty());
}

TEST_F(AiEncodeTest, AUsersFolderNamedLikeTheOldWorkFolderIsNeitherUsedNorRemoved) {
  // A folder of the user's beside the output, named as work folders once were.
  const fs::path dest = work / "again";
  // Named after the source's stem, so a program that built its work folder from the stem alone
  // would take this folder for its own.
  const fs::path users = dest / "sdr_160x120_1_ai_tmp";
  fs::create_directories(users / "frames");
  // A file with a frame's name, which would be deleted or encoded if the folder were used for
  // work.
  fs::copy_file(media::sdr_h264_aac(160, 120, 1.0), users / "frames" / "frame_00000099.png");
  test::write_file(users / "notes.txt", "mine");
  const fs::path src = media::sdr_h264_aac(160, 120, 1.0);
  const json plan = ai_plan();
  const Outcome o = encode(src, dest, plan);
  ASSERT_TRUE(o.result.is_encoded()) << o.failure;
  // The complete list: the output and the user's folder remain, and the run's own hidden work
  // folder is gone.
  EXPECT_EQ(names_in(dest),
            (std::vector<std::string>{"sdr_160x120_1.mp4", "sdr_160x120_1_ai_tmp"}));
  EXPECT_EQ(test::read_file(users / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(users / "frames" / "frame_00000099.png"));
  EXPECT_EQ(core->prober->ffprobe_info(path_from_utf8(*o.result.output_path)).width, 320);
}

}  // namespace
}  // namespace trevana
