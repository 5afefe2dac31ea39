/*
 * Runs the AI engine installer against a local HTTPS server and checks the dialogs, log lines,
 * progress events and files that come of it. The path, zip-limit and member-name tests call their
 * helpers directly, while the rest share a fixture that holds the temporary folders, the server, a
 * recording host and the installer. A download test first makes an archive and starts the server,
 * which also puts the server's address into the environment, then calls the installer and reads
 * back what the host recorded. Tests that loop over several archives clear those records between
 * rounds. The fixture's folder and archive names are the Linux ones.
 */
#include "upscale/ai_engine_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/activity_log.h"
#include "app/platform.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/settings.h"
#include "net/http.h"
#include "net/sha256.h"
#include "support/https_test_server.h"
#include "support/recording_host.h"
#include "upscale/zip_extract.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::HttpsTestServer;
using test::RecordingHost;
using test::ScopedEnv;
using test::TempDir;

// The request path the installer has to arrive at: the folder in start()'s base address followed
// by the Linux archive name. If either changes, the route no longer matches and the server answers
// 404.
constexpr const char* ARCHIVE_PATH = "/qor_ai_engines/realesrgan-linux.zip";
// Serves both as the member name inside the test archives and as the file looked for on disk. On
// Windows the expected name ends in ".exe", so this spelling fits Linux and macOS.
constexpr const char* EXE = "realesrgan-ncnn-vulkan";

// The platform name is spelled in two ways: capitalised as the key of the archive table ("Darwin")
// and in lower case as the folder on disk ("darwin").
TEST(AiEnginePaths, FollowTheEngineAndPlatformNames) {
  const fs::path root = "/opt/t/ai_engines";
  EXPECT_EQ(ai_engine_platform_name(OsKind::Windows), "Windows");
  EXPECT_EQ(ai_engine_platform_name(OsKind::Mac), "Darwin");
  EXPECT_EQ(ai_engine_platform_name(OsKind::Linux), "Linux");
  EXPECT_EQ(ai_engine_dir(root, "RealESRGAN", OsKind::Linux), root / "RealESRGAN" / "linux");
  EXPECT_EQ(ai_engine_binary_path(root, "RealESRGAN", OsKind::Mac),
            root / "RealESRGAN" / "darwin" / "realesrgan-ncnn-vulkan");
  EXPECT_EQ(ai_engine_binary_path(root, "RealESRGAN", OsKind::Windows),
            root / "RealESRGAN" / "windows" / "realesrgan-ncnn-vulkan.exe");
  // An engine without a known executable gives no path at all, so callers have to handle the empty
  // optional before they use the result.
  EXPECT_EQ(ai_engine_binary_path(root, "Waifu2x", OsKind::Linux), std::nullopt);
  EXPECT_EQ(AI_ENGINE_ARCHIVES.at("RealESRGAN").at("Windows"), "realesrgan-win64.zip");
  EXPECT_EQ(AI_ENGINE_ARCHIVES.at("RealESRGAN").at("Darwin"), "realesrgan-macos.zip");
  EXPECT_EQ(built_in_ai_engine_sha256("realesrgan-linux.zip"), "");  // none configured here
}

// A small archive that unpacks to far more than it weighs, and a file system without the room:
// refused before anything is written.
TEST(ZipLimits, ArchivesPastTheLimitOrTheFreeSpaceAreRefusedBeforeWriting) {
  test::TempDir dir;
  // 3 << 20 bytes is 3 MiB, so the two members unpack to 6 MiB. Each one alone stays under the 4
  // MiB limit below, and it takes their sum to go past it.
  const std::string zeros(3 << 20, '0');
  test::make_test_zip(dir / "big.zip", json::array({{{"name", "a.bin"}, {"data", zeros}},
                                                    {{"name", "b.bin"}, {"data", zeros}}}));
  struct Case {
    const char* name;
    ZipLimits limits;
    // The complete message expected from the exception. An empty text means that the extraction
    // has to succeed.
    std::string error_start;
  };
  ZipLimits small_limit;
  small_limit.max_unpacked_bytes = 4 << 20;
  ZipLimits little_room;
  // A pretended amount of free space, so the result does not depend on the disk the test runs on.
  little_room.assumed_free_bytes = 5 << 20;
  ZipLimits enough;
  enough.assumed_free_bytes = 100 << 20;
  // The free-space message asks for 70.0 MiB although the members hold 6 MiB, so 64 MiB are wanted
  // on top of the data. With 5 MiB assumed free that fails, with 100 MiB it passes.
  const Case cases[] = {
      {"limit", small_limit, "the archive unpacks to more than 4.0 MiB"},
      {"free space", little_room, "not enough free space to unpack: 70.0 MiB needed, 5.0 MiB free"},
      {"fits", enough, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder per case, so that a file unpacked by one case cannot decide the check of another.
    const fs::path folder = dir / c.name;
    std::string error;
    try {
      extract_zip_inside(dir / "big.zip", folder, c.limits);
    } catch (const ZipExtractError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error_start);
    // a.bin comes first and is within the 4 MiB limit on its own, so a check made member by member
    // while writing could have left it here.
    EXPECT_EQ(fs::exists(folder / "a.bin"), c.error_start.empty());
  }
}

TEST(ZipMemberNames, OnlyNamesInsideTheFolderPass) {
  struct Case {
    const char* name;
    // No value means refused. An empty path is something else: the name is accepted and stands for
    // the folder itself, as "./" does.
    std::optional<fs::path> expected;
  };
  // Backslashes separate components as slashes do, so "..\\evil" is caught like "../evil". "a/.."
  // would lead back to the folder itself, yet it is refused, while "." and doubled slashes are
  // dropped: "./a//b/./c" becomes "a/b/c".
  const Case cases[] = {
      {"realesrgan-ncnn-vulkan", fs::path("realesrgan-ncnn-vulkan")},
      {"models/x4.param", fs::path("models/x4.param")},
      {"./a//b/./c", fs::path("a/b/c")},
      {"models\\x4.bin", fs::path("models/x4.bin")},
      {"./", fs::path()},
      {"../evil", std::nullopt},
      {"a/../../evil", std::nullopt},
      {"a/..", std::nullopt},
      {"..\\evil", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:\\Windows\\x.dll", std::nullopt},
      {"c:relative", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_member_path(c.name), c.expected);
  }
  // Joined on Windows, a drive in any component starts the path again on that drive; elsewhere
  // "C:x" is a plain name.
  for (const char* name : {"models/C:/Windows/x.dll", "models\\d:evil.dll"}) {
    SCOPED_TRACE(name);
    // The two names cover a drive as a component of its own ("C:") and a drive stuck to a file
    // name ("d:evil.dll"). The platform is passed in, so both rules are checked on whatever system
    // runs the test.
    EXPECT_EQ(safe_member_path(name, OsKind::Windows), std::nullopt);
    EXPECT_NE(safe_member_path(name, OsKind::Linux), std::nullopt);
  }
}

class AiEngineInstall : public ::testing::Test {
 protected:
  // download_ai_engine() takes no engine name and works on this setting, so it has to be chosen
  // before a test starts a download.
  AiEngineInstall() { settings_.set_from_text("upscale_ai_engine", "RealESRGAN"); }

  // Zips the members in the order given and starts the server with the archive under ARCHIVE_PATH.
  // A route for that path in `extra` is replaced.
  void serve(const std::vector<json>& members, json extra = json::object()) {
    test::make_test_zip(files_ / "engine.zip", members);
    json routes = std::move(extra);
    routes[ARCHIVE_PATH] = {{"body_file", (files_ / "engine.zip").string()}};
    start(routes);
  }
  // The server has to exist before the base address can be built from it. A test may call this
  // again: the new server then takes the place of the old one, and the environment variable is set
  // anew to its address.
  void start(const json& routes) {
    server_ = std::make_unique<HttpsTestServer>(routes);
    // A trailing "/" on the base address must not produce "//" in the download address.
    base_url_.emplace("TREVANA_AI_ENGINE_BASE_URL", server_->url("/qor_ai_engines/"));
  }

  // Has to stay the same path as the one handed to installer_ below, or the checks would look in
  // the wrong folder.
  fs::path root() const { return top_ / "ai_engines"; }
  fs::path engine_dir() const { return root() / "RealESRGAN" / "linux"; }
  // Joins each dialog into "kind|title|message", so that one comparison of lists checks the
  // number, the order and the texts together.
  std::vector<std::string> dialogs() const {
    std::vector<std::string> out;
    for (const auto& d : host_.dialogs) out.push_back(d.kind + "|" + d.title + "|" + d.message);
    return out;
  }
  // Compares whole lines, line breaks included. logged_prefix() is for lines that end in an error
  // text the test does not want to fix.
  bool logged(const std::string& line) const {
    return std::find(host_.status_lines.begin(), host_.status_lines.end(), line) !=
           host_.status_lines.end();
  }
  bool logged_prefix(const std::string& prefix) const {
    return std::any_of(host_.status_lines.begin(), host_.status_lines.end(),
                       [&](const std::string& l) { return starts_with(l, prefix); });
  }
  // Every file below `dir`, relative to it.
  static std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    // A folder that was never made counts as empty, so "nothing left behind" holds whether or not
    // the installer got as far as creating its root.
    if (!fs::exists(dir)) return out;
    // A link has to be tested for first, because is_directory() follows it and would mark a linked
    // folder with "/". The iterator does not descend into linked folders by default, so what lies
    // behind a link is not listed under it.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      out.push_back(e.path().lexically_relative(dir).generic_string() + (e.is_symlink()     ? "@"
                                                                         : e.is_directory() ? "/"
                                                                                            : ""));
    // The iterator promises no order, and the tests compare complete lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The installation lives here and the served archives in files_, so a listing of this folder
  // shows nothing but what the test and the installer put there.
  TempDir top_;
  TempDir files_;
  // Names the test certificate authority as the CA bundle, without which the download from the
  // test server would fail on its certificate.
  ScopedEnv trust_{CA_BUNDLE_ENV, test::test_certificates().ca_pem.string()};
  // Empty until start(), since the address is known only once the server runs.
  std::optional<ScopedEnv> base_url_;
  std::unique_ptr<HttpsTestServer> server_;
  RecordingHost host_;
  UiTaskQueue ui_{&host_};
  ActivityLog logs_{ui_, host_};
  Settings settings_;
  // Stands last because its initializer uses the members above, which are built in the order of
  // declaration. It is therefore also destroyed before the queue, host, log and settings it was
  // given.
  AiEngineInstaller installer_{ui_, host_, logs_, settings_, top_ / "ai_engines"};
};

TEST_F(AiEngineInstall, DownloadsUnpacksAndMarksTheEngineExecutable) {
  // Big enough for several progress steps.
  std::string model(200 * 1024, 'm');
  serve({{{"name", EXE}, {"data", "#!/bin/sh\necho engine\n"}},
         {{"name", "models/"}, {"dir", true}},
         {{"name", "models/realesrgan-x4plus.param"}, {"data", model}}});
  // An older installation is overwritten.
  fs::create_directories(engine_dir());
  test::write_file(engine_dir() / EXE, "old");
  // The old file is in place but does not count as an installation, so the same check after the
  // download proves that the installer changed something.
  ASSERT_FALSE(installer_.ai_engine_installed("RealESRGAN"));

  EXPECT_TRUE(installer_.download_ai_engine());

  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "info|AI Engine|AI engine downloaded and installed successfully."});
  EXPECT_TRUE(installer_.ai_engine_installed("RealESRGAN"));
  EXPECT_EQ(test::read_file(engine_dir() / EXE), "#!/bin/sh\necho engine\n");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KiB of text.
  EXPECT_TRUE(test::read_file(engine_dir() / "models" / "realesrgan-x4plus.param") == model);
  EXPECT_EQ(tree(root()), (std::vector<std::string>{
                              "RealESRGAN/", "RealESRGAN/linux/", "RealESRGAN/linux/models/",
                              "RealESRGAN/linux/models/realesrgan-x4plus.param",
                              "RealESRGAN/linux/realesrgan-ncnn-vulkan"}))
      << "the archive must be gone";
  struct stat st {};
  ASSERT_EQ(::stat((engine_dir() / EXE).c_str(), &st), 0);
  // 0111 holds the execute bits of owner, group and others, and the three of them have to be set.
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  const std::string url = server_->url(ARCHIVE_PATH);
  EXPECT_TRUE(logged("⬇️ Downloading AI engine (RealESRGAN) from:\n" + url));
  EXPECT_TRUE(logged("📦 Extracting " + (root() / "realesrgan-linux.zip").string() + " ..."));
  EXPECT_TRUE(logged("✅ AI engine installed at: " + (engine_dir() / EXE).string()));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the complete path also shows that the trailing "/" of the base address was not
  // doubled.
  EXPECT_EQ(requests[0]["path"], ARCHIVE_PATH);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], HTTP_USER_AGENT);

  // The progress dialog opened, went up to 100 % and closed before the result dialog.
  const auto& events = host_.task_progress;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, "begin");
  EXPECT_EQ(events.front().title, "AI Engine Download");
  EXPECT_EQ(events.back().kind, "end");
  // Updates may come without a percentage; those are left out, and the rest must never go
  // backwards.
  std::vector<double> percents;
  for (const auto& e : events)
    if (e.kind == "update" && e.percent) percents.push_back(*e.percent);
  ASSERT_GE(percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_DOUBLE_EQ(percents.back(), 100.0);
  // The number of progress dialogs is left open. What counts is that as many were closed as were
  // opened.
  const int begins = static_cast<int>(
      std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == "begin"; }));
  const int ends = static_cast<int>(
      std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == "end"; }));
  EXPECT_EQ(begins, ends);
}

TEST_F(AiEngineInstall, ServerErrorLeavesNothingUnpacked) {
  start(json::object());  // every path answers 404
  EXPECT_FALSE(installer_.download_ai_engine());
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{"error|AI Engine Download|Server error: HTTP error 404"});
  EXPECT_TRUE(logged("❌ AI engine download failed: HTTP error 404"));
  // The listing would also show a leftover archive, so the 404 answer was not kept as a download
  // either.
  EXPECT_TRUE(tree(root()).empty()) << ::testing::PrintToString(tree(root()));
  EXPECT_FALSE(installer_.ai_engine_installed("RealESRGAN"));
  ASSERT_FALSE(host_.task_progress.empty());
  EXPECT_EQ(host_.task_progress.back().kind, "end");
}

TEST_F(AiEngineInstall, UnreadableArchivesFailToExtractAndAreDeleted) {
  // The first file starts with the zip signature, so looking at the opening bytes would not be
  // enough to reject it. The second arrives as a complete download of zero bytes and fails at
  // extraction as well.
  test::write_file(files_ / "corrupt.zip", "PK\x03\x04 this is not really a zip archive");
  test::write_file(files_ / "empty.zip", "");
  for (const char* name : {"corrupt.zip", "empty.zip"}) {
    SCOPED_TRACE(name);
    // The host keeps its records across rounds. Without clearing them, the second archive could
    // pass on the dialog and log lines of the first.
    host_.dialogs.clear();
    host_.status_lines.clear();
    start(json{{ARCHIVE_PATH, {{"body_file", (files_ / name).string()}}}});
    EXPECT_FALSE(installer_.download_ai_engine());
    ASSERT_EQ(host_.dialogs.size(), 1u);
    EXPECT_EQ(host_.dialogs[0].kind, "error");
    EXPECT_EQ(host_.dialogs[0].title, "AI Engine Download");
    EXPECT_TRUE(starts_with(host_.dialogs[0].message, "Extract failed: "))
        << host_.dialogs[0].message;
    EXPECT_TRUE(logged_prefix("❌ AI engine extract failed: "));
    EXPECT_FALSE(fs::exists(root() / "realesrgan-linux.zip"));
    EXPECT_FALSE(installer_.ai_engine_installed("RealESRGAN"));
  }
}

// Downloads are bounded: an archive past the size limit (announced, or only found while it
// arrives) and one without a length that broke off are never unpacked, and fail as downloads.
TEST_F(AiEngineInstall, TooLargeOrCutShortArchivesAreNeverUnpacked) {
  const std::vector<json> members = {
      {{"name", EXE}, {"data", "#!/bin/sh\n"}},
      {{"name", "models/x4.bin"}, {"data", std::string(200000, 'm')}}};
  test::make_test_zip(files_ / "engine.zip", members);
  // A limit of size - 1 is exceeded by a single byte, the smallest overrun there is. The third
  // case allows the full size and sends half of it, so the size check cannot be what fails it.
  const auto size = static_cast<long long>(fs::file_size(files_ / "engine.zip"));
  const std::string too_large =
      "Download failed: the archive realesrgan-linux.zip is larger than the limit of ";
  const struct {
    const char* what;
    json route;
    long long limit;
    std::string failure;  // the dialog's text begins so
  } cases[] = {
      {"announced too large", json::object(), size - 1, too_large},
      {"too large, without a length", {{"no_length", true}}, size - 1, too_large},
      {"cut short, without a length",
       {{"no_length", true}, {"cut_after", size / 2}},
       size,
       "Download failed: the download is incomplete: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.dialogs.clear();
    json route = c.route;
    route["body_file"] = (files_ / "engine.zip").string();
    start(json{{ARCHIVE_PATH, route}});
    // The installer is shared by the rounds, so the limit of the previous case stays in force
    // until it is replaced here.
    installer_.set_max_archive_bytes(c.limit);
    EXPECT_FALSE(installer_.download_ai_engine());
    ASSERT_EQ(host_.dialogs.size(), 1u);
    EXPECT_EQ(host_.dialogs[0].title, "AI Engine Download");
    EXPECT_TRUE(starts_with(host_.dialogs[0].message, c.failure)) << host_.dialogs[0].message;
    EXPECT_FALSE(fs::exists(engine_dir()));
    EXPECT_FALSE(installer_.ai_engine_installed("RealESRGAN"));
    // Refused for its size: removed (a partial one stays, for the next attempt to overwrite).
    if (c.failure == too_large) EXPECT_FALSE(fs::exists(root() / "realesrgan-linux.zip"));
  }
}

TEST_F(AiEngineInstall, MembersThatWouldLeaveTheEngineFolderAreRefused) {
  // Lies inside top_, so a file written through the absolute name would show up in the listing
  // below.
  const fs::path absolute_target = top_ / "absolute.txt";
  fs::create_directories(top_ / "elsewhere");
  // A link already in the folder is not followed either.
  fs::create_directories(engine_dir());
  fs::create_directory_symlink(top_ / "elsewhere", engine_dir() / "planted");
  // The order matters: "link" comes before "link/through_link.txt", which would land in
  // "elsewhere" if the link had been created. The relative names also end inside top_, as three
  // steps up from ai_engines/RealESRGAN/linux lead there, so an escape would be seen.
  serve({{{"name", EXE}, {"data", "#!/bin/sh\n"}},
         {{"name", "../escaped.txt"}, {"data", "x"}},
         {{"name", "../../../escaped2.txt"}, {"data", "x"}},
         {{"name", "models/../../escaped3.txt"}, {"data", "x"}},
         {{"name", absolute_target.string()}, {"data", "x"}},
         {{"name", "C:\\escaped4.txt"}, {"data", "x"}},
         {{"name", "link"}, {"symlink", (top_ / "elsewhere").string()}},
         {{"name", "link/through_link.txt"}, {"data", "x"}},
         {{"name", "planted/through_planted.txt"}, {"data", "x"}},
         {{"name", "models/ok.bin"}, {"data", "model"}}});

  // A refused member is skipped with a warning. It does not fail the installation, and the
  // remaining members are still unpacked.
  EXPECT_TRUE(installer_.download_ai_engine());

  EXPECT_TRUE(installer_.ai_engine_installed("RealESRGAN"));
  EXPECT_EQ(test::read_file(engine_dir() / "models" / "ok.bin"), "model");
  // Nothing outside the engine folder: the top folder holds only the engine root and the link
  // target, which stays empty. ("link/through_link.txt" lands in a real folder: the link itself
  // was refused.)
  EXPECT_EQ(
      tree(top_.path()),
      (std::vector<std::string>{
          "ai_engines/", "ai_engines/RealESRGAN/", "ai_engines/RealESRGAN/linux/",
          "ai_engines/RealESRGAN/linux/link/", "ai_engines/RealESRGAN/linux/link/through_link.txt",
          "ai_engines/RealESRGAN/linux/models/", "ai_engines/RealESRGAN/linux/models/ok.bin",
          "ai_engines/RealESRGAN/linux/planted@",
          "ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan", "elsewhere/"}));
  EXPECT_FALSE(fs::exists(top_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(absolute_target));
  for (const std::string& name : std::vector<std::string>{
           "../escaped.txt", "../../../escaped2.txt", "models/../../escaped3.txt",
           absolute_target.string(), "C:\\escaped4.txt"}) {
    EXPECT_TRUE(logged("⚠️ Refused AI engine archive member \"" + name +
                       "\": its name leads outside the folder"))
        << name;
  }
  EXPECT_TRUE(logged("⚠️ Refused AI engine archive member \"link\": it is a symbolic link"));
  EXPECT_TRUE(logged(
      "⚠️ Refused AI engine archive member \"planted/through_planted.txt\": its path passes "
      "through a symbolic link"));
}

TEST_F(AiEngineInstall, ArchiveWithoutTheExecutableWarnsAboutChmodAndStillReportsSuccess) {
  // With no executable in the archive, setting its mode fails, which is only warned about. The
  // return value therefore tells that the download and unpacking went through; whether the engine
  // can be used is for ai_engine_installed() to say.
  serve({{{"name", "models/x4.param"}, {"data", "p"}}});
  EXPECT_TRUE(installer_.download_ai_engine());
  EXPECT_TRUE(logged_prefix("⚠️ Could not chmod AI engine binary: "))
      << ::testing::PrintToString(host_.status_lines);
  EXPECT_TRUE(logged("✅ AI engine installed at: " + (engine_dir() / EXE).string()));
  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "info|AI Engine|AI engine downloaded and installed successfully."});
  EXPECT_FALSE(installer_.ai_engine_installed("RealESRGAN"));
}

TEST_F(AiEngineInstall, ArchiveMustMatchItsExpectedChecksumWhenOneIsSet) {
  serve({{{"name", EXE}, {"data", "#!/bin/sh\n"}}});
  // Computed from the very bytes the server sends, since the archive is made anew by the test and
  // has no fixed checksum.
  const std::string actual = sha256_hex(test::read_file(files_ / "engine.zip"));

  installer_.set_expected_sha256("realesrgan-linux.zip", sha256_hex("something else"));
  EXPECT_FALSE(installer_.download_ai_engine());
  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "error|AI Engine Download|Download failed: the downloaded archive "
                           "realesrgan-linux.zip does not match its expected SHA-256 checksum"});
  EXPECT_TRUE(tree(root()).empty()) << "unverified archive kept or unpacked";

  host_.dialogs.clear();
  // Setting a checksum again for the same archive name replaces the earlier one, so the same
  // served file now passes.
  installer_.set_expected_sha256("realesrgan-linux.zip", actual);
  EXPECT_TRUE(installer_.download_ai_engine());
  EXPECT_TRUE(installer_.ai_engine_installed("RealESRGAN"));
}

TEST_F(AiEngineInstall, UnknownEngineHasNoArchiveAndIsNeverInstalled) {
  settings_.set_from_text("upscale_ai_engine", "Waifu2x");
  EXPECT_FALSE(installer_.download_ai_engine());
  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "error|AI Engine|No archive mapping defined for engine: Waifu2x"});
  // The missing table entry is noticed before a download is announced, which is why this test
  // needs no server.
  EXPECT_TRUE(host_.status_lines.empty());
  EXPECT_FALSE(installer_.ai_engine_installed("Waifu2x"));
}

TEST_F(AiEngineInstall, ReadinessNeedsAnExecutableFileAndWarnsFromWorkerThreads) {
  fs::create_directories(engine_dir());
  test::write_file(engine_dir() / EXE, "#!/bin/sh\n");
  ::chmod((engine_dir() / EXE).c_str(), 0644);
  EXPECT_FALSE(installer_.ai_engine_installed("RealESRGAN"));

  // From a worker: the warning is shown on the UI thread while the worker waits.
  std::atomic<int> ready{-1};
  // -1 means the worker is still busy. This thread plays the UI thread and has to keep serving the
  // queue: joining at once would hang, because the worker waits for a warning that nobody would
  // show.
  std::thread worker([&] { ready = installer_.ensure_ai_engine("RealESRGAN") ? 1 : 0; });
  while (ready < 0) ui_.wait_and_process(std::chrono::milliseconds(20));
  worker.join();
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "warning|AI Engine|AI upscaling is enabled, but the engine is not "
                           "installed.\n\nOpen the Upscale tab and click 'AI Setup' first."});

  host_.dialogs.clear();
  ::chmod((engine_dir() / EXE).c_str(), 0755);
  // Called on the test's own thread: a usable engine needs no warning, so there is nothing to wait
  // for.
  EXPECT_TRUE(installer_.ensure_ai_engine("RealESRGAN"));
  EXPECT_TRUE(host_.dialogs.empty());
}

}  // namespace
}  // namespace trevana
