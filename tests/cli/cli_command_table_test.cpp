// The ffmpeg commands `trevana-cli command` prints for a table of sources and settings, compared
// with the recorded table in tests/fixtures/commands/command_table.txt.
//
// The table guards the command builders against unintended changes: any difference fails with
// the first differing case. After an intended change, rewrite the recording with
//   TREVANA_RECORD_COMMAND_TABLE=1 build/tests/trevana_tests_cli --gtest_filter='CliCommandTable*'
// and review the difference in `git diff` before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CommandCase {
  const char* name;
  fs::path (*source)();
  std::vector<std::string> settings;
};

fs::path sdr() { return test::media::sdr_h264_aac(); }
fs::path sdr_720p() { return test::media::sdr_h264_aac(1280, 720, 1.0); }
fs::path hdr10() { return test::media::hdr10_hevc(); }
fs::path hlg() { return test::media::hlg_hevc(); }
fs::path hdr10plus() { return test::media::hdr10plus_hevc(); }
fs::path rotated() { return test::media::rotated_h264(); }
fs::path audio() { return test::media::audio_only(); }
fs::path tracks_mkv() { return test::media::subtitles_chapters_mkv(); }
fs::path pgs_mkv() { return test::media::pgs_subtitles_mkv(); }
fs::path ten_bit_h264() { return test::media::h264_10bit(); }

// Sources made here once, beside the shared ones (so "{media}" names their folder too).
fs::path made_source(const std::string& name, const std::vector<std::string>& args) {
  const fs::path path = sdr().parent_path() / name;
  if (!fs::exists(path)) {
    std::vector<std::string> full = args;
    full.push_back(path.string());
    EXPECT_TRUE(test::run_ffmpeg(full)) << name;
  }
  return path;
}
// 321x241 with a non-square sample aspect ratio: the encoders need even sides.
fs::path odd_sized() {
  return made_source("table_odd_321x241.mkv",
                     {"-f", "lavfi", "-i", "testsrc=size=321x241:rate=10:duration=1", "-vf",
                      "setsar=8/9", "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
}
// A phone recording: date, place, local date and device as QuickTime keys.
fs::path phone_mov() {
  return made_source(
      "table_phone.mov",
      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
       "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
       "-c:a", "aac", "-movflags", "use_metadata_tags", "-metadata",
       "creation_time=2021-06-05T14:03:11.000000Z", "-metadata",
       "com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/", "-metadata",
       "com.apple.quicktime.make=Apple", "-metadata", "com.apple.quicktime.model=iPhone 12"});
}

const std::vector<CommandCase>& command_cases() {
  static const std::vector<CommandCase> cases = {
      {"defaults", sdr, {}},
      {"x264", sdr, {"encoder=libx264"}},
      {"maximum quality", sdr, {"quality_preset=Maximum Quality"}},
      {"space saver at 720p", sdr, {"quality_preset=Space Saver", "resolution=1280x720"}},
      {"custom rates", sdr,
       {"quality_preset=Custom", "auto_crf=false", "quality=28", "video_rate_mode=Custom",
        "video_bitrate_kbps=900", "video_maxrate_kbps=1200", "video_bufsize_kbps=2400"}},
      {"nvenc hevc", sdr, {"hardware_target=Nvidia GPU", "encoder=hevc_nvenc"}},
      {"nvenc h264 gpu scale", sdr_720p,
       {"hardware_target=Nvidia GPU", "encoder=h264_nvenc", "gpu_decode_scale=true",
        "resolution=854x480"}},
      {"qsv hevc", sdr, {"hardware_target=Intel GPU", "encoder=hevc_qsv"}},
      {"vaapi hevc", sdr, {"encoder=hevc_vaapi"}},
      {"cpu 1080p preset", sdr, {"video_preset=CPU 1080p"}},
      {"nvidia 4k preset", sdr, {"video_preset=Nvidia GPU 4K"}},
      {"compress audio", tracks_mkv, {"audio_policy=Compress Audio"}},
      {"copy audio", tracks_mkv, {"audio_policy=Copy Original Tracks"}},
      {"custom audio", tracks_mkv,
       {"audio_policy=Custom", "audio_codec=opus", "audio_bitrate=128k", "audio_channels=1",
        "audio_volume=1.5", "normalize_audio=true", "sample_rate=44100"}},
      {"remove audio", sdr, {"remove_audio=true"}},
      {"audio only", tracks_mkv, {"audio_only=true"}},
      {"audio file", audio, {}},
      {"embed subtitles", tracks_mkv, {"subtitle_mode=embed"}},
      {"burn subtitles", tracks_mkv, {"subtitle_mode=burn"}},
      {"remove subtitles", tracks_mkv, {"subtitle_mode=remove"}},
      {"image subtitles into mp4", pgs_mkv, {"subtitle_mode=embed"}},
      {"mkv output", tracks_mkv, {"output_format=mkv"}},
      {"webm output", sdr, {"output_format=webm"}},
      {"frame rate and portrait", sdr, {"framerate=30", "orientation=Portrait"}},
      {"enhanced upscale", sdr,
       {"upscale_mode=ffmpeg_enhanced", "resolution=1920x1080", "upscale_enhanced_lanczos=true",
        "upscale_enhanced_denoise=true", "upscale_enhanced_deband=true", "upscale_sharpen=true"}},
      {"basic upscale", sdr, {"upscale_mode=ffmpeg_basic", "resolution=1280x720"}},
      {"sdr to hdr10", sdr, {"sdr_to_hdr10=true"}},
      {"force 10 bit", sdr, {"force_10bit=true"}},
      {"hdr10", hdr10, {}},
      {"hdr10 to x264", hdr10, {"encoder=libx264"}},
      {"hdr10 nvenc", hdr10, {"hardware_target=Nvidia GPU", "encoder=hevc_nvenc"}},
      {"hlg", hlg, {}},
      {"hdr10+", hdr10plus, {}},
      {"rotated", rotated, {}},
      {"rotated at 720p", rotated, {"resolution=1280x720"}},
      {"10-bit h264", ten_bit_h264, {}},
      {"file suffix", sdr,
       {"append_filename=true", "filename_suffix=_small", "append_folder=false"}},
      {"trim", sdr, {"clip_enabled=true", "clip_start=0.5", "clip_end=1.5"}},
      {"odd size", odd_sized, {}},
      {"odd size x264", odd_sized, {"encoder=libx264"}},
      {"odd size nvenc", odd_sized, {"hardware_target=Nvidia GPU", "encoder=hevc_nvenc"}},
      {"odd size sdr to hdr10", odd_sized, {"sdr_to_hdr10=true"}},
      {"phone recording", phone_mov, {}},
      {"phone recording to mkv", phone_mov, {"output_format=mkv"}},
      {"phone recording without file dates", phone_mov, {"keep_file_dates=false"}},
      {"keep only if smaller", sdr, {"keep_only_if_smaller=true", "min_saving_percent=20"}},
  };
  return cases;
}

// Replaces every occurrence of `from` in `text` with `to`.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One case as text: its name, its settings and the command, one argument per line, with the
// folders of this run replaced by names that are the same in every run.
std::string render_case(const CommandCase& c, const fs::path& config, const fs::path& out) {
  const fs::path source = c.source();
  std::vector<std::string> args = {(test::install_dir() / "trevana-cli").string(), "command",
                                   source.string()};
  for (const auto& s : c.settings) {
    args.push_back("--set");
    args.push_back(s);
  }
  args.push_back("--output-dir");
  args.push_back(out.string());
  RunOptions options;
  options.process.stderr_mode = StderrMode::Separate;
  options.process.extra_env = {{"XDG_CONFIG_HOME", config.string()}};
  options.timeout = std::chrono::seconds(60);
  const ProcessResult result = run_process(args, options);

  std::ostringstream text;
  text << "## " << c.name << "\n";
  for (const auto& s : c.settings) text << "# --set " << s << "\n";
  if (!result.ok()) {
    text << "exit " << result.exit_code << ": " << result.error_output << "\n";
  } else {
    for (const auto& argument : json::parse(result.output)) text << argument.get<std::string>() << "\n";
  }
  std::string rendered = text.str();
  replace_all(rendered, out.string(), "{out}");
  replace_all(rendered, source.parent_path().string(), "{media}");
  replace_all(rendered, test::install_dir().string(), "{install}");
  // Hidden work files carry the process and a random tag; media made by the tests carry the
  // time they were made as their date.
  rendered = std::regex_replace(rendered, std::regex(R"(\.[0-9]+-[0-9a-f]{8}\.)"), ".{run}.");
  rendered = std::regex_replace(
      rendered, std::regex(R"(creation_time=(?!2021-06-05)[0-9T:.\-]+Z)"), "creation_time={made}");
  return rendered + "\n";
}

TEST(CliCommandTable, CommandsMatchTheRecordedTable) {
  const test::TempDir config{"trevana_cli_table_cfg"};
  const test::TempDir out{"trevana_cli_table_out"};
  std::string table;
  for (const auto& c : command_cases()) table += render_case(c, config.path(), out.path());

  const fs::path recorded = test::fixtures_dir() / "commands" / "command_table.txt";
  if (std::getenv("TREVANA_RECORD_COMMAND_TABLE")) {
    test::write_file(recorded, table);
    GTEST_SKIP() << "recorded " << recorded;
  }
  ASSERT_TRUE(fs::exists(recorded)) << recorded << " is missing; record it (see the file's head)";
  const std::string expected = test::read_file(recorded);
  if (expected == table) return;
  // Name the first case that differs, with both versions, rather than one long diff.
  auto split = [](const std::string& all) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = all.find("\n\n## ", start); ; at = all.find("\n\n## ", start)) {
      if (at == std::string::npos) {
        parts.push_back(all.substr(start));
        break;
      }
      parts.push_back(all.substr(start, at + 1 - start));
      start = at + 2;
    }
    return parts;
  };
  const auto want = split(expected);
  const auto got = split(table);
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (w != g) FAIL() << "first differing case:\n--- recorded\n" << w << "--- now\n" << g;
  }
}

}  // namespace
}  // namespace trevana
