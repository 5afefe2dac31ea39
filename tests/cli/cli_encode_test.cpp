// trevana-cli command and encode, run as the user runs them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/process.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using namespace std::chrono_literals;
namespace media = test::media;

// Gives each test its own configuration folder, so settings saved by the user cannot change the
// results. The folder belongs to this object, which therefore has to outlive the programs started
// with its options.
struct Cli {
  test::TempDir config{"trevana_cli_cfg"};

  // Shared by run() and start_long_encode(). Stderr is kept apart because the tests parse stdout
  // as JSON, and a status line mixed into it would break the parsing.
  ProcessOptions options() const {
    ProcessOptions o;
    o.stderr_mode = StderrMode::Separate;
    o.extra_env = {{"XDG_CONFIG_HOME", config.path().string()}};
    return o;
  }
  // trevana-cli with `args`, run in `working_dir` (this program's when empty).
  ProcessResult run(std::vector<std::string> args,
                    const std::filesystem::path& working_dir = {}) const {
    args.insert(args.begin(), (test::install_dir() / "trevana-cli").string());
    RunOptions r;
    r.process = options();
    if (!working_dir.empty()) r.process.working_dir = working_dir;
    r.timeout = 300s;
    return run_process(args, r);
  }
};

TEST(CliCommand, PrintsTheArgumentListWithoutRunningIt) {
  Cli cli;
  test::TempDir out;
  const auto src = media::sdr_h264_aac(320, 240, 1.0);
  const ProcessResult r =
      cli.run({"command", src.string(), "--output-dir", out.path().string(), "--set",
               "output_format=mkv", "--set", "audio_policy=Compress Audio"});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  const auto args = nlohmann::json::parse(r.output);
  ASSERT_TRUE(args.is_array());
  // The command names the ffmpeg in the install folder by its full path, so it does not depend on
  // the search path.
  EXPECT_EQ(args.front(), (test::install_dir() / "ffmpeg").string());
  // The output takes the source's name, with the extension changed to match output_format.
  EXPECT_EQ(args.back(), (out / "sdr_320x240_1.mkv").string());
  EXPECT_NE(std::find(args.begin(), args.end(), "-c:t"), args.end());  // mkv attachments
  EXPECT_NE(std::find(args.begin(), args.end(), "-b:a:0"), args.end());
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));  // nothing written

  // An unknown setting, a refused value and a missing source all end with status 2, which keeps
  // usage errors apart from the status 1 of a failed encode.
  EXPECT_EQ(cli.run({"command", src.string(), "--set", "no_such_setting=1"}).exit_code, 2);
  EXPECT_EQ(cli.run({"command", src.string(), "--set", "quality=99"}).exit_code, 2);
  EXPECT_EQ(cli.run({"command"}).exit_code, 2);
}

// An odd-sized screen recording: the command scales it to the size the encoder takes, and the
// status line says so.
TEST(CliCommand, ShowsTheEvenSizeItPlansForAnOddSource) {
  Cli cli;
  test::TempDir dir;
  const std::filesystem::path src = dir / "screen.mkv";
  // The ffv1 codec can store odd sides, so the source really is 321x241 when the program reads it.
  ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=321x241:rate=10:duration=1",
                                "-c:v", "ffv1", src.string()}));
  const ProcessResult r =
      cli.run({"command", src.string(), "--output-dir", (dir / "out").string()});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  const auto args = nlohmann::json::parse(r.output).get<std::vector<std::string>>();
  const auto vf = std::find(args.begin(), args.end(), "-vf");
  ASSERT_NE(vf, args.end());
  EXPECT_EQ(*(vf + 1), "scale=320x240,setsar=1/1");
  EXPECT_NE(r.error_output.find("📐 screen.mkv: libx265 writes 4:2:0 pictures, which need even "
                                "sides; encoding 320x240 instead of 321x241."),
            std::string::npos)
      << r.error_output;
}

// Both subtitle modes can be checked without an encode: the command has the files, by absolute
// path also for a source named relative to the working folder.
TEST(CliCommand, ShowsTheSubtitleFilesItWouldEmbedOrBurn) {
  Cli cli;
  test::TempDir dir;
  std::filesystem::copy_file(media::sdr_h264_aac(320, 240, 1.0), dir / "ep1.mp4");
  test::write_file(dir / "ep1.en.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n");
  // This name also begins with "ep1" but belongs to another episode, so matching by bare prefix
  // would wrongly pick it up.
  test::write_file(dir / "ep10.en.srt", "1\n00:00:00,000 --> 00:00:01,000\nNo\n\n");
  test::write_file(dir / "picked" / "mine.srt", "1\n00:00:00,000 --> 00:00:01,000\nMine\n\n");
  // Runs in the source's folder with a relative name, while the expected subtitle paths below are
  // absolute.
  const auto run = [&](std::vector<std::string> settings) {
    std::vector<std::string> args = {"command", "ep1.mp4", "--output-dir", (dir / "out").string()};
    for (const std::string& setting : settings) args.insert(args.end(), {"--set", setting});
    const ProcessResult result = cli.run(args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    return nlohmann::json::parse(result.output).get<std::vector<std::string>>();
  };
  // Returns the argument after the first occurrence of the option. A missing option, or one at the
  // very end, gives a marker text, so the comparison fails readably instead of reading past the
  // end.
  const auto after = [](const std::vector<std::string>& args, const std::string& option) {
    const auto it = std::find(args.begin(), args.end(), option);
    return it != args.end() && it + 1 != args.end() ? *(it + 1) : std::string("<missing>");
  };

  const std::vector<std::string> embed = run({"subtitle_mode=embed"});
  // One input is the video and the other is ep1.en.srt; a third would mean that ep10.en.srt was
  // taken too.
  EXPECT_EQ(std::count(embed.begin(), embed.end(), "-i"), 2);
  EXPECT_NE(std::find(embed.begin(), embed.end(), (dir / "ep1.en.srt").string()), embed.end());
  EXPECT_EQ(after(embed, "-metadata:s:s:0"), "language=eng");

  const std::vector<std::string> burn = run({"subtitle_mode=burn"});
  EXPECT_EQ(after(burn, "-vf"), "subtitles=filename=\\'" + (dir / "ep1.en.srt").string() + "\\'");
  // Burning draws the text through the video filter, so the subtitle file is not a second input.
  EXPECT_EQ(std::count(burn.begin(), burn.end(), "-i"), 1);

  // The manual file comes first.
  const std::vector<std::string> picked =
      run({"subtitle_mode=burn", "manual_subtitle_file=" + (dir / "picked" / "mine.srt").string()});
  EXPECT_NE(after(picked, "-vf").find("/picked/mine.srt"), std::string::npos)
      << after(picked, "-vf");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));  // nothing written
}

// A relative source is passed to ffmpeg as an absolute path ("a:b.mp4" would be read as a protocol
// address), and a name that is not UTF-8 is shown, not fatal.
TEST(CliCommand, OddSourceNamesArePassedSafelyAndShown) {
  Cli cli;
  test::TempDir dir;
  const auto src = media::sdr_h264_aac(320, 240, 1.0);
  std::filesystem::copy_file(src, dir / "a:b.mp4");
  std::filesystem::copy_file(src, dir / "caf\xE9.mp4");
  struct Case {
    std::string name;
    std::string shown_input;
  };
  // The byte E9 followed by a dot is not valid UTF-8, so the printed JSON shows the replacement
  // character, EF BF BD, in its place. The file on disk keeps its raw name.
  const Case cases[] = {{"a:b.mp4", (dir / "a:b.mp4").string()},
                        {"caf\xE9.mp4", (dir / "caf\xEF\xBF\xBD.mp4").string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = cli.run({"command", c.name}, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    const auto command = nlohmann::json::parse(result.output);
    const auto input = std::find(command.begin(), command.end(), "-i");
    ASSERT_NE(input, command.end());
    EXPECT_EQ(*(input + 1), c.shown_input);
  }
}

TEST(CliEncode, EncodesEachFileAndReportsFailures) {
  Cli cli;
  test::TempDir out;
  const auto src = media::sdr_h264_aac(320, 240, 1.0);
  ProcessResult r = cli.run({"encode", src.string(), "--output-dir", out.path().string()});
  ASSERT_EQ(r.exit_code, 0) << r.error_output;
  EXPECT_TRUE(std::filesystem::exists(out / "sdr_320x240_1.mp4"));
  EXPECT_NE(r.error_output.find("encoded"), std::string::npos);

  // Run again: the output exists, so the file is skipped, which is not a failure.
  r = cli.run({"encode", src.string(), "--output-dir", out.path().string()});
  EXPECT_EQ(r.exit_code, 0) << r.error_output;
  EXPECT_NE(r.error_output.find("skipped"), std::string::npos);

  // A file that is not media fails, and so does the command.
  r = cli.run({"encode", src.string(), media::not_media().string(), "--output-dir",
               (out / "second").string()});
  // The output folder is new, so the good file is not skipped as already done. One failed file
  // among the two is enough for status 1.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.error_output.find("not_media.mp4: failed"), std::string::npos) << r.error_output;
}

// Process ids of the running programs named `command` whose parent is `parent` (the program also
// has a guardian child that is not an encode).
std::vector<long> children_of(long parent, const std::string& command = "ffmpeg") {
  std::vector<long> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders in /proc have purely numeric names; the other entries are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content;
    // A process may end between the listing and this read. The text is then empty, no bracket is
    // found, and the entry is skipped.
    std::getline(stat, content);
    // The program name stands in brackets and may itself contain one, so the last closing bracket
    // marks its end. In "812 (ffmpeg) S 800", open is 4 and close is 11, which gives the six
    // letters of ffmpeg, and the text from position 13 yields state S and parent 800.
    const auto close = content.rfind(')');
    const auto open = content.find('(');
    if (close == std::string::npos || open > close) continue;
    if (content.substr(open + 1, close - open - 1) != command) continue;
    std::istringstream rest(content.substr(close + 2));
    char state;
    long ppid;
    rest >> state >> ppid;
    // A zombie has already ended but stays listed until its parent collects it, so it does not
    // count as running.
    if (ppid == parent && state != 'Z') found.push_back(std::stol(name));
  }
  return found;
}

// Starts a long encode with trevana-cli and waits until its ffmpeg child runs.
std::unique_ptr<ChildProcess> start_long_encode(const Cli& cli, const test::TempDir& out,
                                                std::vector<long>& ffmpeg) {
  // The long clip and the slow preset keep ffmpeg busy, so that it is still encoding when a test
  // sends its signal.
  const auto src = media::sdr_h264_long(12.0, 640, 360);
  auto child = ChildProcess::start(
      {(test::install_dir() / "trevana-cli").string(), "encode", src.string(), "--output-dir",
       out.path().string(), "--set", "quality_preset=Custom", "--set", "preset=slow"},
      cli.options());
  // Looks every 100 ms, up to 600 times, so about a minute at most. The list can still be empty
  // afterwards, and callers have to check it before using an entry.
  for (int i = 0; i < 600 && ffmpeg.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    ffmpeg = children_of(child->pid());
  }
  return child;
}

TEST(CliEncode, FfmpegEndsWhenTheProgramIsKilled) {
  Cli cli;
  test::TempDir out;
  std::vector<long> ffmpeg;
  auto child = start_long_encode(cli, out, ffmpeg);
  // Exactly one child is required, because only the first id is watched below.
  ASSERT_EQ(ffmpeg.size(), 1u) << child->stderr_text();
  ::kill(static_cast<pid_t>(child->pid()), SIGKILL);
  // SIGKILL cannot be caught, so the program has no chance to stop ffmpeg itself. Its end is
  // awaited first, then ffmpeg gets about five seconds, in steps of 50 ms, to disappear.
  child->wait();
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(50ms);
    gone = !process_is_alive(ffmpeg[0]);
  }
  EXPECT_TRUE(gone) << "ffmpeg outlived the program";
}

TEST(CliEncode, CtrlCStopsTheEncodeAndRemovesItsPartialOutput) {
  Cli cli;
  test::TempDir out;
  std::vector<long> ffmpeg;
  auto child = start_long_encode(cli, out, ffmpeg);
  ASSERT_FALSE(ffmpeg.empty());
  ::kill(static_cast<pid_t>(child->pid()), SIGINT);
  // Unlike SIGKILL, SIGINT can be handled, so the program is expected to end by itself with status
  // 1.
  EXPECT_EQ(child->wait(), 1);
  // There is no polling here: the partial output has to be gone by the time the program has
  // exited.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace trevana
