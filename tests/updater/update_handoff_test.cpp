// The update hand-off end to end: the real window program, running with a saved queue, presses
// "Update App"; the updater (its window and worker, here in this process) gets exactly the command
// line the program gave, asks it to close through the close-request file, and installs once it
// has saved its queue and quit.
#include <gtest/gtest.h>

#include <QPushButton>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/process.h"
#include "support/test_env.h"
#include "updater/command_line.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpsTestServer;
using trevana::test::read_file;
using trevana::test::ScopedEnv;
using trevana::test::TempDir;
using trevana::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `trevana-cli` of the build over the configuration folder in the environment.
trevana::ProcessResult cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(trevana::test::install_dir() / "trevana-cli").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  trevana::RunOptions options;
  options.timeout = 120s;
  options.process.stderr_mode = trevana::StderrMode::Separate;
  return trevana::run_process(argv, options);
}

TEST(UpdateHandoff, TheRunningProgramSavesItsQueueAndQuitsAndTheInstallationGoesOn) {
  TempDir dir{"trevana_handoff"};
  const fs::path installed = dir / "installed";
  const fs::path config = dir / "config";
  ScopedEnv config_home("XDG_CONFIG_HOME", config.string());
  ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").string());

  // Installed: the window program, the media tools, and in place of the updater a stand-in that
  // writes down the command line it was started with.
  fs::create_directories(installed);
  fs::copy_file(TREVANA_TEST_UPDATE_APP_DRIVER, installed / "Trevana");
  for (const char* name : {"ffmpeg", "ffprobe", "ffplay", "icon.png"})
    fs::copy(trevana::test::install_dir() / name, installed / name, fs::copy_options::copy_symlinks);
  write_file(installed / "current_version.txt", "1.1.6\n");
  write_file(installed / "Trevana_Updater",
             "#!/bin/sh\n"
             "out=\"$(dirname \"$0\")/updater_arguments\"\n"
             "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out.txt\"\n");
  fs::permissions(installed / "Trevana_Updater", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec);

  // The release on the server, 1.2.0; Trevana's own version check sees it too, so it is online.
  const fs::path payload = dir / "payload";
  const fs::path package = dir / "Trevana_Linux64_1.2.0.zip";
  test::write_installation(payload, "1.2.0", "new");
  test::make_package(payload, package);
  HttpsTestServer server(test::update_routes("1.2.0", package), 300s);
  ScopedEnv trust(CA_BUNDLE_ENV, trevana::test::test_certificates().ca_pem.string());
  ScopedEnv vendor(VENDOR_BASE_URL_ENV, server.url(""));

  // A saved queue of two files.
  const fs::path media = dir / "media";
  fs::create_directories(media);
  for (const char* name : {"first.mp4", "second.mp4"})
    fs::copy_file(trevana::test::media::sdr_h264_aac(), media / name);
  const trevana::ProcessResult added = cli({"add", (media / "first.mp4").string(),
                                            (media / "second.mp4").string()});
  ASSERT_TRUE(added.ok()) << added.output << added.error_output;
  const fs::path state_file = config / "qor_encoder" / "qor_video_encoder_queue.json";
  ASSERT_TRUE(fs::is_regular_file(state_file));

  trevana::ProcessOptions quiet;
  quiet.capture_stdout = false;
  quiet.stderr_mode = trevana::StderrMode::Separate;
  auto program = trevana::ChildProcess::start({(installed / "Trevana").string()}, quiet);

  // "Update App" starts the updater with the hand-off arguments.
  const fs::path arguments_file = installed / "updater_arguments.txt";
  for (int i = 0; i < 600 && !fs::exists(arguments_file) && program->running(); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(arguments_file)) << program->stderr_text();
  std::vector<std::string> argv = lines_of(read_file(arguments_file));
  argv.insert(argv.begin(), "Trevana_Updater");
  const ParsedCommandLine parsed = parse_args(argv);
  ASSERT_TRUE(parsed.options) << parsed.output;
  const UpdaterOptions& options = *parsed.options;
  EXPECT_EQ(fs::canonical(options.app_dir), fs::canonical(installed));
  EXPECT_EQ(options.wait_pid, program->pid());
  EXPECT_EQ(options.close_request_file,
            options.app_dir / (".trevana_close_" + std::to_string(program->pid())));
  ASSERT_TRUE(program->running()) << program->stderr_text();

  test::WindowRun run(server, options.app_dir, "", options.wait_pid, options.close_request_file);
  ASSERT_TRUE(test::pump_until([&] { return run.window->close_app_button()->isVisible(); }));
  EXPECT_EQ(read_file(installed / "current_version.txt"), "1.1.6\n");  // nothing installed yet
  const auto saved_before = fs::last_write_time(state_file);
  std::this_thread::sleep_for(20ms);  // a save from now on shows in the file's time

  run.window->close_app_button()->click();
  std::optional<int> status;
  ASSERT_TRUE(test::pump_until([&] { return (status = program->poll()).has_value(); }, 60s))
      << "Trevana did not quit on the close request";
  EXPECT_EQ(*status, 0) << program->stderr_text();

  ASSERT_TRUE(run.wait_for_end());
  EXPECT_TRUE(run.window->is_finished()) << test::text_of(run.window->status_label());
  EXPECT_EQ(read_file(installed / "current_version.txt"), "1.2.0\n");
  EXPECT_EQ(read_file(installed / "Trevana"), "new Trevana\n");
  EXPECT_FALSE(fs::exists(options.close_request_file));
  const auto messages = test::log_messages(installed / "trevana_update.log");
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Trevana closed. Installation is continuing automatically."),
            messages.end());

  // The queue was saved on the way out and still holds both files.
  EXPECT_GT(fs::last_write_time(state_file), saved_before);
  const trevana::ProcessResult listed = cli({"list", "--json"});
  ASSERT_TRUE(listed.ok()) << listed.output << listed.error_output;
  const json items = json::parse(listed.output);
  ASSERT_EQ(items.size(), 2u) << listed.output;
  EXPECT_NE(listed.output.find("first.mp4"), std::string::npos);
  EXPECT_NE(listed.output.find("second.mp4"), std::string::npos);
}

}  // namespace
}  // namespace updater
