// trevana-cli settings, and the settings web behind plan and details --text, run as the user runs
// them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/process.h"
#include "engine/settings.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Each test has its own configuration folder, which lives as long as this object. Commands run
// through one Cli therefore share a saved queue, and tests do not see each other's.
struct Cli {
  test::TempDir config{"trevana_cli_settings_cfg"};

  ProcessResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), (test::install_dir() / "trevana-cli").string());
    RunOptions r;
    r.process.stderr_mode = StderrMode::Separate;
    r.process.extra_env = {{"XDG_CONFIG_HOME", config.path().string()}};
    r.timeout = 120s;
    return run_process(args, r);
  }
  // On failure it returns an empty object instead of parsing output that may be no JSON; a later
  // at() then throws for the missing key and the test fails there.
  json settings(std::vector<std::string> args) const {
    args.insert(args.begin(), "settings");
    const ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.error_output;
    return r.exit_code == 0 ? json::parse(r.output) : json::object();
  }
};

// A short clip whose only audio track has six channels.
std::filesystem::path six_channel_clip(const test::TempDir& dir) {
  const auto path = dir / "six.m4a";
  // The sine source has one channel, and -ac 6 spreads it over six. Its rate of 44100 Hz is what
  // the preview test expects back as sample_rate.
  test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac",
                    "6", "-c:a", "aac", path.string()});
  return path;
}

TEST(CliSettings, EverySettingInTableOrderAfterTheStartUp) {
  Cli cli;
  const ProcessResult r = cli.run({"settings"});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  const json s = json::parse(r.output);
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  const Settings defaults(OsKind::Linux);
  // The expected number comes from the settings table, so a new setting needs no change here; only
  // the first and last keys are spelled out.
  ASSERT_EQ(keys.size(), defaults.all().size());
  EXPECT_EQ(keys.front(), "video_preset");
  EXPECT_EQ(keys.back(), "queue_filter");
  // The Default Output sits with the naming settings, just before the delay.
  const auto dest = std::find(keys.begin(), keys.end(), "dest_folder");
  // Must stop the test on failure, because the next two lines step to the neighbours of this
  // position.
  ASSERT_NE(dest, keys.end());
  EXPECT_EQ(*(dest + 1), "delay");
  EXPECT_EQ(*(dest - 1), "clip_end");
  // Values as each setting holds them, of its kind.
  EXPECT_EQ(s.at("quality"), 21);
  EXPECT_EQ(s.at("auto_crf"), false);
  EXPECT_EQ(s.at("video_rate_mode"), "Custom");
  EXPECT_EQ(s.at("audio_volume"), 1.0);
  // nlohmann::json treats 1 and 1.0 as equal, so the comparison above would also accept an
  // integer; this line checks the type.
  EXPECT_TRUE(s.at("audio_volume").is_number_float());
  EXPECT_EQ(s.at("audio_policy"), "Auto — Copy if Compatible");
  EXPECT_EQ(s.at("audio_bitrate"), "256k");
  EXPECT_EQ(s.at("hdr_mode"), "Preserve Source");
  EXPECT_EQ(s.at("concurrent_encodes"), 1);
}

TEST(CliSettings, EachSetIsAWindowChangeInTheOrderGiven) {
  Cli cli;
  // The preset comes first and fills in many settings, then the encoder is changed by hand. The
  // preset's other values, such as the 3840x2160 resolution, stay, but its name no longer applies.
  json s = cli.settings({"--set", "video_preset=Nvidia GPU 4K", "--set", "encoder=libx264"});
  EXPECT_EQ(s.at("encoder"), "libx264");
  EXPECT_EQ(s.at("video_preset"), "Custom");  // the hand-picked encoder flips it
  EXPECT_EQ(s.at("resolution"), "3840x2160");
  EXPECT_EQ(s.at("gpu_decode_scale"), true);
  EXPECT_EQ(s.at("preset"), "medium");

  // The same two choices in reverse: the preset now comes last and overwrites the encoder picked
  // before it, so its own name stays. The speed follows the encoder each time, "medium" for
  // libx264 and "Auto" for hevc_nvenc.
  s = cli.settings({"--set", "encoder=libx264", "--set", "video_preset=Nvidia GPU 4K"});
  EXPECT_EQ(s.at("encoder"), "hevc_nvenc");
  EXPECT_EQ(s.at("video_preset"), "Nvidia GPU 4K");
  EXPECT_EQ(s.at("preset"), "Auto");

  // Settings also change others they are tied to: a bitrate typed by hand turns quality_preset to
  // "Custom", and sdr_to_hdr10 switches on force_10bit, although neither of those was named.
  s = cli.settings({"--set", "video_bitrate_kbps=3000", "--set", "sdr_to_hdr10=true", "--set",
                    "audio_only=true", "--set", "hdr_mode=Preserve Source"});
  EXPECT_EQ(s.at("quality_preset"), "Custom");
  EXPECT_EQ(s.at("video_bitrate_kbps"), "3000");
  EXPECT_EQ(s.at("force_10bit"), true);
  EXPECT_EQ(s.at("remove_audio"), false);
}

TEST(CliSettings, PreviewFileDrivesTheAudioPolicy) {
  Cli cli;
  test::TempDir dir;
  const auto clip = six_channel_clip(dir);
  // The policy takes its values from the previewed file: six channels give 256k and the file's own
  // 44100 Hz rate, where the run without a preview gives 128k and 48000.
  json s = cli.settings({"--preview", clip.string(), "--set", "audio_policy=Compress Audio"});
  EXPECT_EQ(s.at("audio_bitrate"), "256k");
  EXPECT_EQ(s.at("sample_rate"), "44100");
  s = cli.settings({"--set", "audio_policy=Compress Audio"});
  EXPECT_EQ(s.at("audio_bitrate"), "128k");  // the stand-in has no audio: two channels
  EXPECT_EQ(s.at("sample_rate"), "48000");

  // plan gives what settings shows for the same choices.
  const ProcessResult plan =
      cli.run({"plan", "--preview", clip.string(), "--set", "audio_policy=Compress Audio", "--set",
               "resolution=1280x720"});
  ASSERT_EQ(plan.exit_code, 0) << plan.error_output;
  const json p = json::parse(plan.output);
  s = cli.settings({"--preview", clip.string(), "--set", "audio_policy=Compress Audio", "--set",
                    "resolution=1280x720"});
  EXPECT_EQ(p.at("audio_bitrate"), "256k");
  // Compared with the other command's result and not with a fixed number, so the two must agree
  // whatever value the resolution leads to. The setting called quality appears in the plan as crf.
  EXPECT_EQ(p.at("video_bitrate_kbps"), s.at("video_bitrate_kbps"));
  EXPECT_EQ(p.at("crf"), s.at("quality"));
}

TEST(CliSettings, BadOptionsExitWithAClearMessage) {
  Cli cli;
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string mentions;
  };
  // Status 2 is for a command line that is wrong in itself, which includes a preview path that
  // does not exist. A preview file that exists but is not media gives status 1.
  const std::vector<Case> cases = {
      {{"settings", "--set", "no_such_setting=1"}, 2, "no_such_setting"},
      {{"settings", "--set", "preset=P4"}, 2, "libx265"},  // not a speed of the encoder
      {{"settings", "--set", "audio_policy=Compact"}, 2, "audio_policy"},
      {{"settings", "--preview"}, 2, "--preview"},
      {{"settings", "--preview", (dir / "nope.mp4").string()}, 2, "nope.mp4"},
      {{"settings", "--preview", test::media::not_media().string()}, 1, "not_media"},
      {{"settings", "extra"}, 2, "extra"},
      {{"command", "x.mp4", "--set", "quality=99"}, 2, "quality"},
      {{"encode", "x.mp4", "--preview", "y.mp4"}, 2, "--preview"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = cli.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << ": " << r.error_output;
    // Nothing may reach standard output on failure, so a script never takes part of a result for a
    // whole one.
    EXPECT_EQ(r.output, "") << c.args.back();
    EXPECT_NE(r.error_output.find(c.mentions), std::string::npos)
        << c.args.back() << ": " << r.error_output;
  }
}

TEST(CliDetails, TextReportOfAQueuedItem) {
  Cli cli;
  const auto src = test::media::subtitles_chapters_mkv();
  // The configuration folder is new, so this item gets ID 1, which the details commands below use.
  const ProcessResult added = cli.run({"add", src.string(), "--set", "quality_preset=Space Saver"});
  ASSERT_EQ(added.exit_code, 0) << added.error_output;
  const ProcessResult text = cli.run({"details", "1", "--text"});
  ASSERT_EQ(text.exit_code, 0) << text.error_output;
  // Matches only at position 0, so the report must open with the status block, including the
  // padding that lines up the equals signs.
  EXPECT_EQ(text.output.rfind("Status:\n  status     = pending\n  attempts   = 0\n", 0), 0u)
      << text.output;
  EXPECT_NE(text.output.find("\nSource audio tracks (2):\n"), std::string::npos);
  EXPECT_NE(text.output.find("  quality    = Space Saver (resolved per source)\n"),
            std::string::npos);
  EXPECT_NE(text.output.find("\nRules:\n"), std::string::npos);
  EXPECT_EQ(text.output.back(), '\n');
  // JSON stays the default.
  const ProcessResult as_json = cli.run({"details", "1"});
  ASSERT_EQ(as_json.exit_code, 0);
  EXPECT_EQ(json::parse(as_json.output).at("id"), 1);
}

}  // namespace
}  // namespace trevana
