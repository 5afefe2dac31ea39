// The package rules, the version texts and the small formats of the updater, case by case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "app/process.h"
#include "support/https_test_server.h"
#include "support/test_env.h"
#include "updater/archive.h"
#include "updater/command_line.h"
#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/http_client.h"
#include "updater/platform.h"
#include "updater/text.h"
#include "updater/update_log.h"
#include "updater/update_server.h"
#include "updater_harness.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using trevana::test::TempDir;

// Each required name becomes a regular, executable file of 10 bytes. The extras go after them, so
// when an extra repeats a required name it is the extra's spelling that shows up in the duplicate
// message.
std::vector<ArchiveEntry> complete_package(std::vector<ArchiveEntry> extra = {}) {
  std::vector<ArchiveEntry> entries;
  for (const std::string& name : required_package_entries()) entries.push_back({name, 10, 0100755});
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Turns the outcome into text that a table can compare: the message of the ArchiveError, or an
// empty string when the entries pass. An exception of another type is not caught and fails the
// test that called this.
std::string rule_failure(const std::vector<ArchiveEntry>& entries) {
  try {
    validate_archive(entries, required_package_entries());
  } catch (const ArchiveError& e) {
    return e.what();
  }
  return "";
}

// Apart from the empty one, the cases start from a package that would pass and change one thing,
// so the message can only come from that change. The messages quote names as the archive stores
// them, with backslashes or doubled slashes kept. Only names with control characters are put in
// quotes and escaped, which keeps the message on one line.
TEST(PackageRules, EveryRuleWithItsMessage) {
  // The names may be given in any order: the case with two missing files removes ffprobe first,
  // yet the message lists trevana/Trevana first, because capitals sort before small letters.
  auto without = [](std::initializer_list<std::string> names) {
    std::vector<ArchiveEntry> entries = complete_package();
    for (const std::string& name : names)
      std::erase_if(entries, [&](const ArchiveEntry& e) { return e.name == name; });
    return entries;
  };
  // The argument is the total size of the package, not the size of the added file. The required
  // entries take 6 * 10 = 60 bytes, so for 4294967296 big.bin gets 4294967236 and the sum is
  // exactly 4 GiB. When the number of required entries changes, the 60 has to change with it.
  auto sized = [](long long last_size) {
    std::vector<ArchiveEntry> entries = complete_package();  // 6 entries of 10 bytes
    entries.push_back({"trevana/big.bin", last_size - 60, 0100644});
    return entries;
  };
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string message;  // empty: passes
  } cases[] = {
      {"complete", complete_package(), ""},
      {"empty", {}, "The downloaded update archive is empty."},
      {"parent part", complete_package({{"trevana/../x", 1}}), "Unsafe archive path: trevana/../x"},
      {"parent part, backslashes", complete_package({{"trevana\\..\\x", 1}}),
       "Unsafe archive path: trevana\\..\\x"},
      {"drive letter", complete_package({{"C:/x", 1}}), "Unsafe archive path: C:/x"},
      {"absolute", complete_package({{"/etc/x", 1}}), "Unsafe archive path: /etc/x"},
      {"dots inside a name", complete_package({{"trevana/a..b", 1}}), ""},
      {"line break", complete_package({{"trevana/a\nb", 1}}),
       "Unsafe archive path: 'trevana/a\\nb'"},
      {"other control character", complete_package({{"trevana/a\x7f", 1}}),
       "Unsafe archive path: 'trevana/a\\x7f'"},
      {"dot part", complete_package({{"trevana/./ffmpeg", 1}}),
       "Unsafe archive path: trevana/./ffmpeg"},
      {"dot part first", complete_package({{"./trevana/extra", 1}}),
       "Unsafe archive path: ./trevana/extra"},
      {"same file after normalising", complete_package({{"trevana\\ffmpeg", 10, 0100755}}),
       "Duplicate archive entry: trevana\\ffmpeg"},
      {"symbolic link", complete_package({{"trevana/link", 4, 0120777}}),
       "Symbolic links are not allowed in updates: trevana/link"},
      {"folder entries repeat",
       complete_package({{"trevana/", 0, 040755}, {"trevana/", 0, 040755}}), ""},
      {"file twice", complete_package({{"trevana//ffmpeg", 10, 0100755}}),
       "Duplicate archive entry: trevana//ffmpeg"},
      {"missing next updater", without({"trevana/Trevana_Updater_next"}),
       "Update archive is incomplete; missing: trevana/Trevana_Updater_next"},
      {"missing several, sorted", without({"trevana/ffprobe", "trevana/Trevana"}),
       "Update archive is incomplete; missing: trevana/Trevana, trevana/ffprobe"},
      {"exactly 4 GiB", sized(4294967296LL), ""},
      {"one byte more", sized(4294967297LL),
       "Update archive expands beyond the 4 GB safety limit."},
      {"unknown sizes count as 0", complete_package({{"trevana/odd", -1}}), ""},
  };
  // The whole message is compared, so a change of wording in the rules has to be repeated in the
  // table.
  for (const auto& c : cases) EXPECT_EQ(rule_failure(c.entries), c.message) << c.what;
}

// On Windows a drive letter in any part would restart the path there when it is joined; on other
// systems "C:x" after the first part is a plain name.
TEST(PackageRules, DriveLettersInAnyPartOnWindows) {
  // The second argument selects the Windows reading of a name, so both readings are checked on
  // whatever system runs the tests. The third name shows that backslashes separate parts as well.
  for (const std::string name : {"trevana/C:/x", "trevana/d:x", "trevana\\sub\\E:\\x"}) {
    EXPECT_TRUE(is_unsafe_entry_name(name, true)) << name;
    EXPECT_FALSE(is_unsafe_entry_name(name, false)) << name;
  }
  EXPECT_TRUE(is_unsafe_entry_name("C:/x", false));  // a drive first is refused everywhere
  EXPECT_FALSE(is_unsafe_entry_name("trevana/ab:c/x", true));  // not a drive letter
}

// The rules read what libzip reports: link bits, folder entries and names as stored.
TEST(PackageRules, ReadFromARealArchive) {
  // Here the entries come from a zip file on disk instead of being written by hand, which checks
  // that ZipArchive fills in the fields the rules depend on.
  TempDir dir;
  nlohmann::json members = nlohmann::json::array();
  for (const std::string& name : required_package_entries())
    members.push_back({{"name", name}, {"data", "x"}});
  // The folder is added last because the check on entries().back() below expects it at the end.
  members.push_back({{"name", "trevana/"}, {"dir", true}});
  trevana::test::make_test_zip(dir / "good.zip", members);
  ZipArchive good(dir / "good.zip");
  // Six required files and the folder entry make 7: folders are part of the result, though they
  // are exempt from the duplicate rule.
  EXPECT_EQ(validate_archive(good.entries(), required_package_entries()).size(), 7u);
  EXPECT_TRUE(good.entries().back().is_directory());
  // An empty optional means that no entry was found damaged.
  EXPECT_EQ(good.first_corrupt_entry(), std::nullopt);

  // The link joins the members that have just passed, so it is the only difference between the two
  // archives.
  members.push_back({{"name", "trevana/lib"}, {"symlink", "/etc"}});
  trevana::test::make_test_zip(dir / "link.zip", members);
  ZipArchive with_link(dir / "link.zip");
  EXPECT_EQ(rule_failure(with_link.entries()),
            "Symbolic links are not allowed in updates: trevana/lib");

  trevana::test::write_file(dir / "not.zip", "plain text");
  // A file that is no zip at all already fails in the constructor, with the same exception type as
  // a broken rule, so a caller can handle both in one place.
  EXPECT_THROW(ZipArchive(dir / "not.zip"), ArchiveError);
}

// validate_archive is not called here: extract_entry has to refuse a bad target on its own, even
// for an archive whose names were never checked.
TEST(PackageRules, ExtractionStaysInsideItsFolder) {
  TempDir dir;
  trevana::test::make_test_zip(dir / "odd.zip",
                               nlohmann::json::array({
                                   {{"name", "trevana/ok.txt"}, {"data", "ok"}},
                                   {{"name", "../escape.txt"}, {"data", "bad"}},
                                   {{"name", "trevana/sub/"}, {"dir", true}},
                                   {{"name", "trevana/sub/via/x.txt"}, {"data", "bad"}},
                               }));
  // The entries are addressed by their position in the archive: 0 is ok.txt, 1 the name with "..",
  // 2 the folder and 3 the file below "via".
  ZipArchive archive(dir / "odd.zip");
  const fs::path out = dir / "extract";
  // The folder entry is not extracted in this test, so trevana/sub is made by hand; the link
  // created further down needs it as its parent.
  fs::create_directories(out / "trevana" / "sub");
  archive.extract_entry(0, out);
  EXPECT_EQ(trevana::test::read_file(out / "trevana" / "ok.txt"), "ok");
  EXPECT_THROW(archive.extract_entry(1, out), ArchiveError);
  // From the folder "extract", the name ../escape.txt leads to this path. The exception alone
  // would not show that nothing had been written before it was thrown.
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  // A link already inside the folder is never followed by a write.
  fs::create_directories(dir / "elsewhere");
  // Entry 3 has a harmless name, trevana/sub/via/x.txt. Only the state of the disk makes it leave
  // the folder, so a check of names cannot catch it.
  fs::create_directory_symlink(dir / "elsewhere", out / "trevana" / "sub" / "via");
  EXPECT_THROW(archive.extract_entry(3, out), ArchiveError);
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x.txt"));
}

// The wait for Trevana: a process is gone only when it truly is. Another process that got the
// same id later (it started at another time) is not Trevana; one this user may not signal is
// still there.
TEST(WaitForTrevana, GoneOnlyWhenItTrulyIs) {
  // The test process itself serves as the one that is surely running.
  const ProcessIdentity self = identify_process(static_cast<long>(::getpid()));
  // This must stop the test on failure, because the start time is dereferenced below.
  ASSERT_TRUE(self.start_time);
  EXPECT_TRUE(is_process_running(self));
  // Same id but a start time one unit later, which is how a reused id looks to the updater.
  ProcessIdentity reused = self;
  *reused.start_time += 1;
  EXPECT_FALSE(is_process_running(reused));
  // Id 0 names no single process: kill() takes it as the caller's own process group and would
  // report success. It is also the value parse_args leaves when no --wait-pid was given.
  EXPECT_FALSE(is_process_running(ProcessIdentity{0, std::nullopt}));

  auto ended = trevana::ChildProcess::start({"/bin/true"});
  // The identity has to be read before wait() collects the child. After that the id is free and
  // there is no process left to describe.
  const ProcessIdentity child = identify_process(ended->pid());
  ended->wait();
  EXPECT_FALSE(is_process_running(child));

  // Process 1 belongs to root: for any other user the probe fails with a permission error.
  if (::geteuid() != 0) {
    EXPECT_TRUE(is_pid_running(1));
  } else {
    // Root may signal process 1, so the permission error would not occur. A child gives up root
    // for the probe, since the test process could not get it back for the tests that follow.
    const pid_t probe = ::fork();
    if (probe == 0) {
      // Exit code 2 means that the change of user failed, 1 that process 1 counted as gone. _exit
      // leaves without running the exit handlers and output flushing that the child inherited from
      // the test program.
      if (::setuid(65534) != 0) ::_exit(2);
      ::_exit(is_pid_running(1) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(probe, &status, 0), probe);
    // A child ended by a signal has no exit code, so this has to hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "as another user, process 1 counted as gone";
  }
}

// A version is three numbers, then optionally "-" or "+" with a suffix that is not empty. Hyphens
// and dots may occur in the suffix, underscores and spaces may not.
TEST(VersionTexts, Pattern) {
  for (const char* good : {"1.1.6", "10.20.30", "1.2.0-beta.1", "1.2.0+build7", "1.2.0-rc-2"})
    EXPECT_TRUE(is_valid_version(good)) << good;
  // The last text shows that the pattern does no trimming: a line end makes a version invalid, so
  // whoever reads one from a file or a server has to strip it first.
  for (const char* bad :
       {"v1.2.0", "1.2", "1.2.0 beta", "1.2.0-", "1.2.0-beta_1", "1..2.0", "", "1.2.0\n"})
    EXPECT_FALSE(is_valid_version(bad)) << bad;
}

// A missing file and one with only white space both give "Unknown" instead of an exception. A
// Windows line end after the version is stripped.
TEST(VersionTexts, LocalVersionFile) {
  TempDir dir;
  EXPECT_EQ(load_local_version(dir.path()), "Unknown");
  trevana::test::write_file(dir / "current_version.txt", " \n");
  EXPECT_EQ(load_local_version(dir.path()), "Unknown");
  trevana::test::write_file(dir / "current_version.txt", "1.1.6\r\n");
  EXPECT_EQ(load_local_version(dir.path()), "1.1.6");
}

TEST(VersionTexts, FromTheServer) {
  // The prefix has 6 bytes and the letters 122, together 128, so the limit falls exactly before
  // TAIL and the expected version ends in an "a".
  const std::string long_body = "1.2.0-" + std::string(122, 'a') + "TAIL";  // 132 bytes
  const struct {
    std::string body;
    std::string expected;  // the version, or the error text
  } cases[] = {
      {"1.2.0\n", "1.2.0"},
      {"  1.2.0+build7 \r\n", "1.2.0+build7"},
      {"v1.2.0", "Update server returned an invalid version: 'v1.2.0'"},
      {"1.2.0 beta\n", "Update server returned an invalid version: '1.2.0 beta'"},
      {"1.2\tx", "Update server returned an invalid version: '1.2\\tx'"},
      // Only the first 128 bytes are read: the tail that would make it invalid is never seen.
      {long_body, long_body.substr(0, 128)},
      {"1.2.\xff", "Update server returned a version that is not valid UTF-8: '1.2.\xff'"},
  };
  // One server; each case answers under its own base address. Bodies go through files, as some
  // are not UTF-8.
  TempDir bodies;
  json routes = json::object();
  // Case 0 is served at /0/latest/trevana/linux/current_version.txt. The client gets the base
  // address ending in /0 and adds the rest itself.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const fs::path body = bodies / std::to_string(i);
    trevana::test::write_file(body, cases[i].body);
    routes["/" + std::to_string(i) + test::update_path("current_version.txt")] = {
        {"body_file", body.string()}};
  }
  // The server's certificate is signed by the test authority, so without this setting each fetch
  // would end in a connection error instead of the result in the table.
  test::ScopedEnv trust(CA_BUNDLE_ENV, trevana::test::test_certificates().ca_pem.string());
  test::HttpsTestServer server(routes);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Holds either the version or the error text, so that both kinds of case compare with the same
    // field.
    std::string got;
    try {
      got = fetch_latest_version(UpdaterSettings{server.url("/" + std::to_string(i)), ""});
    } catch (const ValueError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, cases[i].expected);
  }
  // One request for each case: a bad version is not asked for again. It has to stop the test on
  // failure because the first request is read next.
  ASSERT_EQ(server.requests().size(), std::size(cases));
  EXPECT_EQ(server.requests()[0]["headers"]["User-Agent"], "TrevanaUpdater/Linux");
  EXPECT_EQ(server.requests()[0]["headers"]["Accept"], "*/*");
}

TEST(VersionTexts, ServerFailuresKeepTheirKind) {
  test::ScopedEnv trust(CA_BUNDLE_ENV, trevana::test::test_certificates().ca_pem.string());
  // Only /moved is served. The version file has no route, which is what produces the 404 below.
  test::HttpsTestServer server(
      json{{"/moved", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/"}}}}}});
  try {
    fetch_latest_version(UpdaterSettings{server.url(""), ""});
    // Reached only when the fetch returns normally; without it the test would pass although no
    // exception came.
    ADD_FAILURE() << "no error";
  } catch (const HttpStatusError& e) {
    EXPECT_STREQ(e.what(), "HTTP error 404");
  }
  // Plain http is never spoken, also not after a redirect.
  EXPECT_THROW(fetch_text(build_request(server.url("/moved")), 128, std::chrono::seconds(5)),
               NetworkError);
  EXPECT_THROW(fetch_text(build_request("http://127.0.0.1:1/x"), 128, std::chrono::seconds(5)),
               NetworkError);
  // A server whose certificate the trusted authority did not sign.
  test::ScopedEnv other(CA_BUNDLE_ENV, trevana::test::test_certificates().other_ca_pem.string());
  // The same server was accepted above in this process. It can only be refused now if the
  // authority file is looked up anew for each fetch, not once per process.
  EXPECT_THROW(fetch_latest_version(UpdaterSettings{server.url(""), ""}), NetworkError);
}

TEST(UpdaterTexts, NumbersAndLogEntries) {
  EXPECT_EQ(with_thousands(0), "0");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(1234567), "1,234,567");
  // 1572864 / 1048576 is exactly 1.5. The next value, 209715200 / 1073741824, is about 0.195 and
  // shows that the result is rounded, not cut to 0.1.
  EXPECT_EQ(one_decimal(1572864, MIB), "1.5");
  EXPECT_EQ(one_decimal(209715200, GIB), "0.2");

  // Log stamps are in local time, so the zone is fixed to make the expected text hold on every
  // machine. tzset() makes the C library take over the changed variable.
  test::ScopedEnv utc("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(format_log_entry(1704164645, "Latest version: 1.2.0"),
            "[2024-01-02 03:04:05] Latest version: 1.2.0\n");
  // Only the first line of an entry gets a stamp. log_messages in the test harness relies on this
  // to tell entries from their continuation lines.
  EXPECT_EQ(format_log_entry(1704164645, "Traceback:\n  x"),
            "[2024-01-02 03:04:05] Traceback:\n  x\n");
}

// A usage error ends with code 2 and --help with 0; both leave the options empty and print the
// usage text. A negative number is accepted in the form with "=".
TEST(CommandLine, OptionsAndUsageErrors) {
  const struct {
    std::vector<std::string> args;
    int exit_code;  // -1: runs
    long wait_pid;
    std::string close_request;
  } cases[] = {
      {{}, -1, 0, ""},
      {{"--app-dir", "/opt/trevana", "--wait-pid", "4242", "--close-request-file",
        "/opt/trevana/.trevana_close_4242"},
       -1,
       4242,
       "/opt/trevana/.trevana_close_4242"},
      {{"--wait-pid=-1"}, -1, -1, ""},
      {{"--wait-pid", "12x"}, 2, 0, ""},
      {{"--wait-pid"}, 2, 0, ""},
      {{"--unknown"}, 2, 0, ""},
      {{"stray"}, 2, 0, ""},
      {{"--help"}, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // parse_args expects the program's own path first, as main() receives it, so each case gets
    // one in front.
    std::vector<std::string> argv = {"/somewhere/Trevana_Updater"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = parse_args(argv);
    const std::string label = c.args.empty() ? "(none)" : c.args.front();
    if (c.exit_code < 0) {
      // The options are dereferenced below, so an unexpected refusal has to end the test here,
      // with the parser's output as the explanation.
      ASSERT_TRUE(parsed.options) << label << parsed.output;
      EXPECT_EQ(parsed.options->wait_pid, c.wait_pid) << label;
      EXPECT_EQ(parsed.options->close_request_file.string(), c.close_request) << label;
      // Holds for the case without --app-dir too: the default folder is absolute as well.
      EXPECT_TRUE(parsed.options->app_dir.is_absolute()) << label;
    } else {
      EXPECT_FALSE(parsed.options) << label;
      EXPECT_EQ(parsed.exit_code, c.exit_code) << label;
      EXPECT_NE(parsed.output.find("Usage: Trevana_Updater [options]"), std::string::npos) << label;
      EXPECT_NE(parsed.output.find("Trevana updater"), std::string::npos) << label;
    }
  }
  // A relative folder is resolved against the current directory at the time of parsing.
  const ParsedCommandLine relative = parse_args({"u", "--app-dir", "install"});
  EXPECT_EQ(relative.options->app_dir, fs::current_path() / "install");
}

}  // namespace
}  // namespace updater
