/*
 * Runs a copy of trevana-cli as a child process against a test HTTPS server and checks its exit
 * status, its messages and the engine file on disk. The copy sits in one temporary folder shared
 * by the suite, and the engine folder is removed before each test, so no result depends on an
 * earlier one. The server's address and certificate reach the child through environment variables.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/platform.h"
#include "app/process.h"
#include "app/text_util.h"
#include "net/http.h"
#include "support/https_test_server.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::HttpsTestServer;
using test::TempDir;

constexpr const char* ARCHIVE_PATH = "/qor_ai_engines/realesrgan-linux.zip";

// The engine lands beside the program, so each run uses a copy of trevana-cli in its own folder.
class CliAiSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_dir_ = new TempDir("trevana_cli_ai");
    fs::copy_file(test::install_dir() / "trevana-cli", program_dir_->path() / "trevana-cli");
  }
  static void TearDownTestSuite() {
    delete program_dir_;
    program_dir_ = nullptr;
  }
  void SetUp() override {
    // The error code keeps remove_all from throwing, so a removal problem does not stop the setup.
    std::error_code ec;
    fs::remove_all(program_dir_->path() / "ai_engines", ec);
  }

  // Callers pass the arguments without the program name, which is put in front here. Keeping
  // stderr separate lets a test check that stdout stays empty.
  ProcessResult run(const std::string& base_url, std::vector<std::string> args = {"ai-setup"}) {
    args.insert(args.begin(), (program_dir_->path() / "trevana-cli").string());
    RunOptions options;
    options.process.stderr_mode = StderrMode::Separate;
    options.process.extra_env = {{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()},
                                 {"TREVANA_AI_ENGINE_BASE_URL", base_url}};
    options.timeout = std::chrono::seconds(60);
    return run_process(args, options);
  }

  // The path is spelled out here rather than taken from the program's output, so a changed install
  // layout fails the tests.
  fs::path engine_binary() const {
    return program_dir_->path() / "ai_engines" / "RealESRGAN" / "linux" / "realesrgan-ncnn-vulkan";
  }

  TempDir files_;
  static TempDir* program_dir_;
};

TempDir* CliAiSetup::program_dir_ = nullptr;

TEST_F(CliAiSetup, InstallsTheEngineBesideTheProgramWithProgress) {
  test::make_test_zip(
      files_ / "engine.zip",
      json::array({{{"name", "realesrgan-ncnn-vulkan"}, {"data", "#!/bin/sh\n"}},
                   {{"name", "models/x4.bin"}, {"data", std::string(90000, 'w')}}}));
  HttpsTestServer server(json{{ARCHIVE_PATH, {{"body_file", (files_ / "engine.zip").string()}}}});
  const ProcessResult result = run(server.url("/qor_ai_engines"));
  ASSERT_TRUE(result.ok()) << result.start_error << result.error_output;
  EXPECT_TRUE(is_user_executable(engine_binary()));
  const std::string& err = result.error_output;
  EXPECT_TRUE(contains(
      err, "⬇️ Downloading AI engine (RealESRGAN) from:\n" + server.url(ARCHIVE_PATH) + "\n"))
      << err;
  EXPECT_TRUE(contains(err, "Downloading realesrgan-linux.zip: ")) << err;
  // The line break after 100% matters: it ends the progress line, so the next message starts on
  // its own line.
  EXPECT_TRUE(contains(err, "(100%)\n")) << err;
  EXPECT_TRUE(contains(err, "✅ AI engine installed at: " + engine_binary().string())) << err;
  EXPECT_TRUE(contains(err, "AI Engine: AI engine downloaded and installed successfully.")) << err;
  EXPECT_TRUE(result.output.empty()) << result.output;
}

TEST_F(CliAiSetup, FailuresEndWithStatusOneAndTheMessage) {
  test::make_test_zip(files_ / "no_engine.zip",
                      json::array({{{"name", "models/x4.bin"}, {"data", "w"}}}));
  HttpsTestServer server(
      json{{"/noexe/realesrgan-linux.zip", {{"body_file", (files_ / "no_engine.zip").string()}}}});
  struct Case {
    std::string base_url;
    std::string message;
  };
  // The server has no entry under /missing, so that download ends in a 404. The /noexe archive
  // downloads, but holds only a model file, so the failure comes from the check after unpacking.
  const Case cases[] = {
      {server.url("/missing"), "Error: AI Engine Download: Server error: HTTP error 404"},
      {server.url("/noexe"), "trevana-cli ai-setup: the engine is not usable: " +
                                 engine_binary().string() + " is missing or not executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_url);
    const ProcessResult result = run(c.base_url);
    EXPECT_EQ(result.exit_code, 1) << result.error_output;
    EXPECT_TRUE(contains(result.error_output, c.message)) << result.error_output;
    EXPECT_FALSE(is_user_executable(engine_binary()));
  }
}

TEST_F(CliAiSetup, UnexpectedArgumentsAreUsageErrors) {
  // No server is started: the extra argument has to be refused before any download, and the
  // missing ai_engines folder confirms that nothing was installed.
  const ProcessResult result = run("https://127.0.0.1:9", {"ai-setup", "--force"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(contains(result.error_output, "usage: trevana-cli ai-setup")) << result.error_output;
  EXPECT_FALSE(fs::exists(program_dir_->path() / "ai_engines"));
}

}  // namespace
}  // namespace trevana
