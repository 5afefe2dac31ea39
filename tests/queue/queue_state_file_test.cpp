/*
 * Drives QueueStateFile through a Program object on a fresh temporary folder and checks both the
 * bytes on disk and what the user is told. Most tests follow one path: fill a queue or write a
 * state file by hand, save or load through Program's file member, then compare the file, the queue
 * snapshot, the status lines and the debug lines. A Program holds the lock on its state file while
 * it lives, so a test that reopens the same path first closes the earlier Program in an inner
 * block. Tests that expect a message from a failed save run the UI tasks before looking for it.
 * The last tests start this same executable again as a child process, which holds the lock or dies
 * in the middle of a save.
 */
#include "queue/queue_state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/activity_log.h"
#include "app/json_parse.h"
#include "app/platform.h"
#include "app/process.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "engine/run_flags.h"
#include "engine/settings.h"
#include "queue/state_file_program.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

using Program = test::StateFileProgram;

// GoogleTest builds a new fixture for each test, so each one gets its own folder. A Program local
// to a test body is destroyed before the fixture, so the folder outlives the Program using it.
class QueueStateFileTest : public ::testing::Test {
 protected:
  fs::path state_path() const { return dir_ / "qor_video_encoder_queue.json"; }
  // Throws when the file is missing or not valid JSON, which GoogleTest reports as a failure of
  // the calling test. The parsed type is ordered_json, so members keep the order they have in the
  // file.
  json read_state() const { return json::parse(read_file(state_path())); }
  // Writes the file directly, past the queue code, so a test can store values that a normal save
  // would not produce.
  void write_state(const json& document) { write_file(state_path(), document.dump(2)); }
  // The copies of damaged state files kept beside it, by name.
  std::vector<fs::path> kept_copies() const {
    std::vector<fs::path> copies;
    // The prefix includes ".unreadable-", so the state file itself and its ".tmp" and ".lock"
    // neighbours are not counted as copies.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (starts_with(path_to_utf8(entry.path().filename()),
                      "qor_video_encoder_queue.json.unreadable-"))
        copies.push_back(entry.path());
    // directory_iterator gives entries in no particular order; sorting makes copies[0] and
    // copies[1] the same on each run.
    std::sort(copies.begin(), copies.end());
    return copies;
  }
  // Looks for a part of a line, for messages whose full wording a test does not want to fix. Tests
  // that care about the exact text or number of lines compare status_lines() as a whole.
  bool status_contains(Program& p, std::string_view part) const {
    return std::any_of(p.status_lines().begin(), p.status_lines().end(),
                       [&](const std::string& l) { return contains(l, part); });
  }

  TempDir dir_;
};

// Compares the complete text rather than parsed values, because key order, indentation, escapes
// and the absence of a final newline would all be lost by parsing.
TEST_F(QueueStateFileTest, WritesKeysInOrderTwoSpaceIndentAndAsciiEscapes) {
  Program p(state_path());
  // The spaces around the folder are there to be trimmed: the expected text has "/out".
  p.settings.at("dest_folder").set(std::string("  /out  "));
  p.flags.concurrent_encode_limit = 3;
  QueueItem item;
  // The literal is cut after \x9C because a hex escape takes in as many hex digits as follow. The
  // "b" and "e" of "ber" are hex digits and would become part of the escape.
  item.src_path =
      "/media/\xC3\x9C"
      "ber \xE6\x97\xA5\xE6\x9C\xAC.mkv";  // "/media/Über 日本.mkv"
  item.status = ItemStatus::Failed;
  item.attempts = 2;
  item.last_error = "\xF0\x9F\x8E\xAC broke";  // "🎬 broke": outside the BMP, a surrogate pair
  item.src_info = QuickRecord::from_json(json::object({{"codec", "h264"}, {"duration", 12.5}}));
  // "zeta" comes before "alpha" on purpose: keys must be written in the order they were given, and
  // a sorting container would swap them.
  item.plan = ItemPlan::from_json(json::object({{"zeta", 1}, {"alpha", true}}));
  p.queue.add_item(item);

  p.file.save_queue_state();

  // The item was added without an id, so the 1 here was assigned by the queue. Unset optional
  // values are written as null and not left out, while unset strings are written as "".
  const std::string expected = R"({
  "version": 1,
  "default_output": "/out",
  "concurrent_encodes": 3,
  "items": [
    {
      "id": 1,
      "src_path": "/media/\u00dcber \u65e5\u672c.mkv",
      "dest_folder": "",
      "status": "failed",
      "attempts": 2,
      "last_error": "\ud83c\udfac broke",
      "output_path": null,
      "source_root": "",
      "original_size": 0,
      "output_size": 0,
      "force_run_once": false,
      "verification": null,
      "proof": null,
      "skip_reason": null,
      "src_info": {
        "codec": "h264",
        "duration": 12.5
      },
      "plan_info": {
        "zeta": 1,
        "alpha": true
      }
    }
  ]
})";
  EXPECT_EQ(read_file(state_path()), expected);
  // A save writes to the temporary path and then renames it onto the state file, so nothing may
  // remain there after a successful save.
  EXPECT_FALSE(fs::exists(p.file.temporary_path()));
  EXPECT_EQ(p.file.save_count(), 1u);
}

TEST_F(QueueStateFileTest, RoundTripKeepsEveryFieldAndMovesTheIdentifierCounter) {
  std::vector<QueueItem> saved;
  {
    // The inner block ends this Program and so gives up its lock. Without that, the second Program
    // below would be refused the file and load nothing.
    Program p(state_path());
    p.settings.at("dest_folder").set(std::string("/vidéos/out"));
    p.flags.concurrent_encode_limit = 4;
    QueueItem a;
    // Mixes accented letters, a dash, a dollar sign, backquotes and single quotes, to show that a
    // path comes back byte for byte. The literal is cut after \xAD because the "c" of "cula" would
    // be read as another hex digit.
    a.src_path =
        "/m/Pel\xC3\xAD"
        "cula \xE2\x80\x94 $`x` 'q'.mkv";
    a.dest_folder = "/d";
    a.status = ItemStatus::Done;
    a.attempts = 1;
    a.output_path = "/d/out.mkv";
    a.source_root = "/m";
    // 5368709120 is 5 × 2^30, more than 32 bits can hold, so a narrower integer anywhere on the
    // way would change it.
    a.original_size = 5368709120;
    a.output_size = 1536;
    a.verification = "not verified: 0 audio track(s) instead of 1";
    a.proof = "not proven: the output has 24 video frames, 25 planned (±1)";
    // 1.0 / 3.0 has no finite decimal form. The comparison below holds only if enough digits are
    // written to read back the very same double.
    a.src_info = QuickRecord::from_json(
        json::object({{"codec", "hevc"}, {"duration", 1.0 / 3.0}, {"fps", 23.976}}));
    a.plan =
        ItemPlan::from_json(json::object({{"encoder", "libx265"}, {"gpu_decode_scale", false}}));
    QueueItem b;
    b.src_path = "/m/b.mp4";
    b.attempts = 2;  // a pending item keeps its attempts
    b.force_run_once = true;
    b.last_error = "Encode failed";
    b.skip_reason = "Kept the original: the output was 3 % larger, 5 % smaller asked";
    b.plan = ItemPlan::from_json(json::object({{"gpu_decode_scale", true}}));
    p.queue.add_item(a);
    p.queue.add_item(b);
    // Makes a gap in the ids: the first two items have 1 and 2, the third gets 41. After loading,
    // the next id must follow the highest restored one, 42, and not the number of items, which
    // would give 4.
    p.queue.reset_id_counter(41);
    p.queue.add_item(b);  // id 41
    p.file.save_queue_state();
    saved = p.queue.snapshot();
  }
  Program q(state_path());
  q.file.load_queue_state();
  // Compares whole items, ids included, so a field that is lost or altered on the way fails here
  // without needing a check of its own.
  EXPECT_EQ(q.queue.snapshot(), saved);
  EXPECT_EQ(q.settings.text("dest_folder"), "/vidéos/out");
  // The limit lives in two places, the run flag and the setting. A load has to update both, or the
  // two would disagree.
  EXPECT_EQ(q.flags.concurrent_encode_limit.load(), 4);
  EXPECT_EQ(q.settings.integer("concurrent_encodes"), 4);
  EXPECT_EQ(q.queue.add_file("/new.mkv", "").id, 42);
  EXPECT_TRUE(q.logged("↩️ Restored 3 queued item(s)."));
}

// The concurrency value of a file, as stored, and the limit it restores.
TEST_F(QueueStateFileTest, ConcurrencyIsClampedAndDefaultsToOne) {
  struct Case {
    const char* stored;  // JSON text of the value, or nullptr for a missing key
    int expected;
  };
  // Each row is a stored value and its result. Numbers are cut to whole ones (3.7 gives 3) and
  // held within 1 to 8 (12 gives 8, -3 gives 1). A string holding a number is read as that number
  // ("5" gives 5). What cannot be read as a number, such as "abc", null or a list, gives 1.
  const Case cases[] = {{"12", 8}, {"\"abc\"", 1}, {"0", 1},     {"null", 1}, {nullptr, 1},
                        {"-3", 1}, {"3.7", 3},     {"\"5\"", 5}, {"8", 8},    {"[2]", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    json document = json::object({{"version", 1}});
    // With a nullptr the key is left out entirely, which is a different case from the row that
    // stores a JSON null.
    if (c.stored) document["concurrent_encodes"] = json::parse(c.stored);
    document["items"] = json::array();
    write_state(document);
    Program p(state_path());
    // The setting starts at 6, a value no row expects, so a load that left the setting alone could
    // not pass.
    p.settings.at("concurrent_encodes").set(6LL);
    p.file.load_queue_state();
    EXPECT_EQ(p.flags.concurrent_encode_limit.load(), c.expected);
    EXPECT_EQ(p.settings.integer("concurrent_encodes"), c.expected);
  }
}

TEST_F(QueueStateFileTest, RestoredItemsAreNormalised) {
  struct Case {
    const char* name;
    json stored;         // the item object as stored
    std::string status;  // after loading
    std::optional<std::string> error;
    std::optional<bool> gpu_decode_scale;
  };
  // Three rules are covered. An item stored as "running" was cut off by a restart and becomes
  // "failed", with the interruption text only if it had no error of its own. A plan without
  // "gpu_decode_scale" gets true when its encoder name contains "nvenc" in either case, and false
  // otherwise, while a stored value is kept. An empty or null status becomes "pending", and an
  // unknown one keeps its text.
  const Case cases[] = {
      {"running without error",
       {{"id", 1}, {"status", "running"}, {"last_error", nullptr}},
       "failed",
       std::string(INTERRUPTED_ERROR),
       false},
      {"running with empty error",
       {{"id", 2}, {"status", "running"}, {"last_error", ""}},
       "failed",
       std::string(INTERRUPTED_ERROR),
       false},
      {"running with error",
       {{"id", 3}, {"status", "running"}, {"last_error", "disk full"}},
       "failed",
       "disk full",
       false},
      {"nvenc plan",
       {{"id", 4}, {"plan_info", {{"encoder", "hevc_nvenc"}}}},
       "pending",
       std::nullopt,
       true},
      {"nvenc in capitals",
       {{"id", 5}, {"plan_info", {{"encoder", "H264_NVENC"}}}},
       "pending",
       std::nullopt,
       true},
      {"software plan",
       {{"id", 6}, {"plan_info", {{"encoder", "libx265"}}}},
       "pending",
       std::nullopt,
       false},
      {"stored value wins",
       {{"id", 7}, {"plan_info", {{"encoder", "hevc_nvenc"}, {"gpu_decode_scale", false}}}},
       "pending",
       std::nullopt,
       false},
      {"empty status", {{"id", 8}, {"status", ""}}, "pending", std::nullopt, false},
      {"null status", {{"id", 9}, {"status", nullptr}}, "pending", std::nullopt, false},
      {"done kept", {{"id", 10}, {"status", "done"}, {"last_error", "old"}}, "done", "old", false},
      {"status of another version kept",
       {{"id", 11}, {"status", "Paused"}},
       "Paused",
       std::nullopt,
       false},
  };
  json items = json::array();
  for (const auto& c : cases) items.push_back(c.stored);
  write_state(
      {{"version", 1}, {"default_output", "/o"}, {"concurrent_encodes", 2}, {"items", items}});

  Program p(state_path());
  int after_restore = 0;
  p.file.set_after_restore([&] { ++after_restore; });
  p.file.load_queue_state();
  const auto restored = p.queue.snapshot();
  // An assertion and not an expectation, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(restored.size(), std::size(cases));
  for (size_t i = 0; i < restored.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Compares the status as text, since "Paused" has no enumerator here to compare with and has
    // to survive as it was stored.
    EXPECT_EQ(item_status_text(restored[i]), cases[i].status);
    EXPECT_EQ(restored[i].last_error, cases[i].error);
    // The plan is dereferenced even for rows with no "plan_info": a restored item gets a plan in
    // that case too.
    EXPECT_EQ(restored[i].plan->gpu_decode_scale, cases[i].gpu_decode_scale);
    EXPECT_FALSE(restored[i].verification);  // files of older versions have no verification
  }
  // A save writes every status back as it was read (the unknown one included).
  const auto reread = QueueStateFile::parse_queue_state_text(
      QueueStateFile::serialize_queue_state("/o", 2, restored));
  ASSERT_EQ(reread.items.size(), restored.size());
  for (size_t i = 0; i < restored.size(); ++i)
    EXPECT_EQ(item_status_text(reread.items[i]), cases[i].status) << cases[i].name;
  // The callback runs once for the load as a whole, not once per item.
  EXPECT_EQ(after_restore, 1);
  // Comparing the full list also fixes the order of the two messages and shows that there are no
  // others. The 3 are the rows stored as "running", including the one that kept its "disk full"
  // error.
  EXPECT_EQ(p.status_lines(), (std::vector<std::string>{
                                  "↩️ Restored 11 queued item(s).",
                                  "⚠️ Marked 3 in-progress item(s) as failed after restart."}));
}

TEST_F(QueueStateFileTest, MissingAndMistypedValuesGetDefaultsOrSkipTheEntry) {
  // Of the five entries, two load. The number 5, the item with attempts "many" and the item whose
  // "src_info" is a string are each dropped on their own, without costing the entries around them.
  write_state({{"items",
                {{{"src_path", "/a.mkv"}},  // every other key missing
                 5,                         // not an object: skipped, and counted
                 {{"id", 3}, {"src_path", "/b.mkv"}, {"attempts", "many"}},
                 {{"id", "7"},
                  {"src_path", "/c.mkv"},
                  {"attempts", 2.9},
                  {"source_root", nullptr},
                  {"original_size", nullptr},
                  {"force_run_once", true},
                  {"src_info", nullptr},
                  {"plan_info", json::object()}},
                 {{"id", 9}, {"src_info", "not a map"}}}}});
  Program p(state_path());
  p.file.load_queue_state();
  const auto items = p.queue.snapshot();
  ASSERT_EQ(items.size(), 2u);

  EXPECT_EQ(items[0].src_path, "/a.mkv");
  EXPECT_EQ(items[0].dest_folder, "");
  EXPECT_EQ(items[0].status, ItemStatus::Pending);
  EXPECT_EQ(items[0].attempts, 0);
  EXPECT_EQ(items[0].last_error, std::nullopt);
  EXPECT_EQ(items[0].output_path, std::nullopt);
  EXPECT_FALSE(items[0].force_run_once);
  EXPECT_EQ(items[0].src_info.to_json(), json::object());
  EXPECT_EQ(items[0].plan->to_json(), json::object({{"gpu_decode_scale", false}}));
  // The highest id among the items that loaded is 7, so this one becomes 8. The dropped entry with
  // id 9 plays no part; otherwise the result would be 10.
  EXPECT_EQ(items[0].id, 8);  // stored id 0 gets one above every restored id

  EXPECT_EQ(items[1].id, 7);
  // The stored 2.9 is cut to 2, not rounded to 3, and the id stored as the string "7" is read as
  // the number 7.
  EXPECT_EQ(items[1].attempts, 2);
  EXPECT_EQ(items[1].source_root, "");
  EXPECT_EQ(items[1].original_size, 0);
  EXPECT_TRUE(items[1].force_run_once);

  // The top level had no "default_output": the setting becomes "".
  EXPECT_EQ(p.settings.text("dest_folder"), "");
  // One debug line for each dropped entry: the number, the text in "attempts" and the text in
  // "src_info".
  EXPECT_EQ(std::count_if(p.host.debug_lines.begin(), p.host.debug_lines.end(),
                          [](const std::string& l) {
                            return starts_with(l, "⚠️ Failed to deserialize queue item: ");
                          }),
            3);
  // The line names the member that could not be read, so the damaged value can be found in the
  // file.
  EXPECT_TRUE(p.debugged_prefix("⚠️ Failed to deserialize queue item: attempts: "));
  // Id 9 is handed out although the file had an entry with that id: a dropped entry does not
  // reserve its number.
  EXPECT_EQ(p.queue.add_file("/n", "").id, 9);
}

// An empty list is a valid saved state, not a missing one. The folder and limit are still applied,
// but with nothing restored there is no message and no callback.
TEST_F(QueueStateFileTest, EmptyItemsKeepTheQueueEmptyButApplyTheDefaultOutput) {
  write_state({{"version", 1},
               {"default_output", "/films"},
               {"concurrent_encodes", 2},
               {"items", json::array()}});
  Program p(state_path());
  bool restored = false;
  p.file.set_after_restore([&] { restored = true; });
  p.file.load_queue_state();
  EXPECT_EQ(p.queue.size(), 0u);
  EXPECT_EQ(p.settings.text("dest_folder"), "/films");
  EXPECT_EQ(p.flags.concurrent_encode_limit.load(), 2);
  EXPECT_FALSE(restored);
  EXPECT_TRUE(p.status_lines().empty());
}

TEST_F(QueueStateFileTest, MissingFileIsSilentAndUnreadableFileIsReportedAndKept) {
  {
    // On a first start there is no file yet, which is normal, so neither a status line nor a debug
    // line may appear. The block also ends this Program, so the next one can take the lock.
    Program p(state_path());
    p.file.load_queue_state();
    EXPECT_EQ(p.queue.size(), 0u);
    EXPECT_TRUE(p.status_lines().empty());
    EXPECT_TRUE(p.host.debug_lines.empty());
  }
  write_file(state_path(), "{\"items\": [ {\"id\": 1,");  // cut short
  Program p(state_path());
  p.file.load_queue_state();
  EXPECT_EQ(p.queue.size(), 0u);
  EXPECT_TRUE(p.debugged_prefix("⚠️ Failed to load queue state: "));
  // The next save replaces the file, so the unreadable one is kept beside it first.
  p.file.save_queue_state();
  const std::vector<fs::path> copies = kept_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), "{\"items\": [ {\"id\": 1,");
  // The queue was empty after the failed load, so the save writes an empty list. From then on the
  // kept copy is the only place where the old text exists.
  EXPECT_EQ(read_state()["items"], json::array());
}

TEST_F(QueueStateFileTest, StaleTemporaryFileIsReplaced) {
  // Stands for what a save cut off in the middle of writing leaves behind. It must neither stop
  // the next save nor end up mixed into its text.
  write_file(dir_ / "qor_video_encoder_queue.json.tmp", "half a fi");
  Program p(state_path());
  p.queue.add_file("/a.mkv", "");
  p.file.save_queue_state();
  EXPECT_EQ(read_state()["items"].size(), 1u);
  EXPECT_FALSE(fs::exists(p.file.temporary_path()));
}

TEST_F(QueueStateFileTest, FailedRenameLeavesThePreviousCompleteFile) {
  Program p(state_path());
  p.queue.add_file("/first.mkv", "");
  p.file.save_queue_state();
  const std::string previous = read_file(state_path());

  p.queue.add_file("/second.mkv", "");
  // The hook runs when the temporary file is complete but not yet renamed, so throwing here acts
  // as a rename that fails. It is set after the first save, which has to succeed to give a
  // previous file to compare with.
  p.file.set_before_commit_hook([] {
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot rename onto");
  });
  p.file.save_queue_state();  // does not raise
  p.ui.process_ui_tasks();    // the writer hands its debug line over
  EXPECT_EQ(read_file(state_path()), previous);
  EXPECT_FALSE(fs::exists(p.file.temporary_path()));
  EXPECT_TRUE(p.debugged_prefix("⚠️ Failed to save queue state: cannot rename onto"));
  // Still 1 from the first save: only saves that reach the state file are counted.
  EXPECT_EQ(p.file.save_count(), 1u);
}

// The parent folder does not exist, so neither the lock file nor the temporary file can be
// created. Both problems are reported as debug lines, and the call still returns normally.
TEST_F(QueueStateFileTest, UnwritableFolderIsADebugLineNotAnError) {
  Program p(dir_ / "missing" / "qor_video_encoder_queue.json");
  p.queue.add_file("/a.mkv", "");
  p.file.save_queue_state();
  p.ui.process_ui_tasks();
  EXPECT_TRUE(p.debugged_prefix("⚠️ Failed to save queue state: "));
  EXPECT_TRUE(p.debugged_prefix("⚠️ Could not lock the queue state file"));
  EXPECT_EQ(p.file.save_count(), 0u);
}

// The byte 0xFF cannot occur in UTF-8, and the JSON library's default dump throws on such text.
// One odd file name would then stop the whole queue from being saved, so the byte is replaced and
// the other items are written as usual.
TEST_F(QueueStateFileTest, InvalidUtf8InAPathDoesNotLoseTheQueue) {
  Program p(state_path());
  p.queue.add_file("/bad\xFF name.mkv", "");
  p.queue.add_file("/good.mkv", "");
  p.file.save_queue_state();
  const auto items = read_state()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["src_path"], "/bad\xEF\xBF\xBD name.mkv");  // U+FFFD
  EXPECT_EQ(items[1]["src_path"], "/good.mkv");
}

// The writer builds the text itself; it must be exactly the library's dump of the document.
TEST_F(QueueStateFileTest, FastTextIsExactlyTheLibraryDump) {
  // Covers the short escapes, other control characters, the empty string, characters inside and
  // outside the BMP, and several kinds of ill-formed UTF-8: a lone continuation byte, sequences
  // cut short, an overlong form and an encoded surrogate. The string with a NUL is given its
  // length, 5, because otherwise it would end at the NUL.
  const std::string tricky[] = {"plain",
                                "",
                                "quote \" back \\ slash /",
                                "tab\t nl\n cr\r ff\f bs\b",
                                std::string("nul\0x", 5),
                                "\x01\x1f ctl",
                                "del \x7f",
                                "caf\xC3\xA9 \xE2\x86\x92",
                                "\xF0\x9F\x8E\xAC film",
                                "lone \x80 cont",
                                "cut \xE6\x97",
                                "overlong \xC0\xAF",
                                "surrogate \xED\xA0\x80 x",
                                "end \xF0\x9F"};
  std::vector<QueueItem> items;
  for (const auto& text : tricky) {
    QueueItem item;
    item.id = static_cast<long long>(items.size()) + 1;
    item.src_path = text;
    item.dest_folder = text;
    item.last_error = text;
    // Each text is used as a key as well as a value, since keys have to be escaped and repaired in
    // the same way.
    item.src_info =
        QuickRecord::from_json(json::object({{text, text}, {"n", json::array({text, 1})}}));
    items.push_back(item);
  }
  // Holds the extremes of the number types. The negative id and size are kept as they are, because
  // serialising does not apply the range rules that loading does.
  QueueItem numbers;
  numbers.id = -5;
  numbers.output_path = "/o";
  numbers.original_size = std::numeric_limits<long long>::min();
  numbers.output_size = std::numeric_limits<long long>::max();
  numbers.force_run_once = true;
  // The reals cover negative zero, a whole number, exponents in both directions and a value with
  // no finite decimal form. JSON has no NaN or infinity, and the library writes both as null, so
  // the writer must too.
  numbers.src_info = QuickRecord::from_json(json::object(
      {{"reals", json::array({0.1, 1e21, -0.0, 12.0, 1e-7, 123456789.123, 2659.2, 1.0 / 3.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()})},
       {"unsigned", std::numeric_limits<std::uint64_t>::max()},
       {"empty", json::object()},
       {"nested", json::array({json::array(), json::array({json::object({{"a", nullptr}})})})},
       {"flag", false}}));
  items.push_back(numbers);

  // Runs with no items and with the full list, because an empty array is written as [] on one line
  // while a filled one is spread over several.
  for (size_t count : {size_t{0}, items.size()}) {
    const std::vector<QueueItem> some(items.begin(), items.begin() + static_cast<long>(count));
    json list = json::array();
    for (const auto& item : some) list.push_back(QueueStateFile::queue_item_to_json(item));
    const json document = {{"version", 1},
                           {"default_output", "/d\xC3\xA9"},
                           {"concurrent_encodes", 3},
                           {"items", list}};
    // The arguments ask for two-space indentation, ASCII-only output, and U+FFFD in place of
    // ill-formed bytes. The default error handler would throw on several of the texts above.
    EXPECT_EQ(QueueStateFile::serialize_queue_state("/d\xC3\xA9", 3, some),
              document.dump(2, ' ', true, json::error_handler_t::replace));
  }
}

// --- Merged saves -----------------------------------------------------------------------------

TEST_F(QueueStateFileTest, LaterSavesShowChangesToRecordsAndPlansKeptFromEarlierSaves) {
  // Saves reuse the text of documents that did not change; every way of changing one must show.
  Program p(state_path());
  QueueItem item;
  item.src_path = "/a.mkv";
  item.src_info = QuickRecord::from_json(json::object({{"codec", "h264"}, {"duration", 1.5}}));
  item.plan = ItemPlan::from_json(json::object({{"crf", 22}}));
  const long long first = p.queue.add_item(item).id;
  const long long second = p.queue.add_item(item).id;  // shares both with the first
  p.file.save_queue_state();
  // Items that stored the same plan share one when they are read back.
  const auto loaded = QueueStateFile::read_queue_state(state_path()).items;
  ASSERT_EQ(loaded.size(), 2u);
  // Compares addresses, not contents: equal stored plans must become one shared object.
  EXPECT_EQ(loaded[0].plan.get(), loaded[1].plan.get());

  // Changes the record inside the item without replacing it. Text kept from the first save must be
  // dropped here as well, or the file would still show 1.5.
  p.queue.update(first, [](QueueItem& i) { i.src_info.set_duration(9.0); });  // in place
  p.queue.update(second, [](QueueItem& i) {  // the second is given a plan of its own
    // The plan is shared with the first item, so it is copied, changed and assigned back. A change
    // made through the shared object would show in both items.
    ItemPlan own = *i.plan;
    own.crf = 30;
    i.plan = std::move(own);
  });
  p.file.save_queue_state();
  json items = read_state()["items"];
  // Each change is checked together with the value it must not touch: the second item keeps
  // duration 1.5 and the first keeps crf 22, although the two items began with the same record and
  // plan.
  EXPECT_EQ(items[0]["src_info"]["duration"], 9.0);
  EXPECT_EQ(items[1]["src_info"]["duration"], 1.5);
  EXPECT_EQ(items[0]["plan_info"]["crf"], 22);
  EXPECT_EQ(items[1]["plan_info"]["crf"], 30);

  p.queue.update(first, [](QueueItem& i) { i.plan = ItemPlan::from_json({{"crf", 18}}); });
  p.file.save_queue_state();
  items = read_state()["items"];
  // The new plan replaces the first item's text only. The second's 30 and the duration of 9.0 from
  // the save before must still be there.
  EXPECT_EQ(items[0]["plan_info"]["crf"], 18);
  EXPECT_EQ(items[1]["plan_info"]["crf"], 30);
  EXPECT_EQ(items[0]["src_info"]["duration"], 9.0);
}

TEST_F(QueueStateFileTest, SavesFromManyThreadsAreMergedAndLeaveTheFinalState) {
  Program p(state_path());
  constexpr int N = 16;
  std::vector<long long> ids;
  for (int i = 0; i < N; ++i) ids.push_back(p.queue.add_file("/f" + std::to_string(i), "").id);

  // Atomic because the workers increase it while this thread reads it to decide when to stop
  // running UI tasks.
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < N; ++i) {
    workers.emplace_back([&, i] {
      p.queue.update(ids[i], [&](QueueItem& item) {
        // Each worker changes only its own item and gives it a size of i + 1, from 1 to 16. None
        // of these equals the default 0, so a lost update can be seen and traced to its worker.
        item.status = ItemStatus::Done;
        item.output_size = i + 1;
      });
      p.file.request_save();
      // Returning means the change is on disk.
      const auto on_disk = QueueStateFile::read_queue_state(p.file.path());
      // Items keep the order in which they were added, so position i in the file is the item of
      // worker i. The worker reads the file itself straight after request_save() returns, before
      // later saves can hide a missing change.
      if (on_disk.items.at(i).status != ItemStatus::Done)
        ADD_FAILURE() << "item " << i << " not saved";
      ++finished;
    });
  }
  // Let every request queue up before the UI thread runs any, as in a burst.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (finished < N) p.ui.wait_and_process(std::chrono::milliseconds(5));
  // Joined only after the loop above has seen every worker finish. Joining earlier would stop this
  // thread from running UI tasks while workers may still be saving.
  for (auto& w : workers) w.join();

  const auto items = read_state()["items"];
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(items[i]["status"], "done");
    EXPECT_EQ(items[i]["output_size"], i + 1);
  }
  EXPECT_GE(p.file.save_count(), 1u);
  // Fewer saves than the 16 requests proves that some were merged; one file write per request
  // would give exactly 16.
  EXPECT_LT(p.file.save_count(), static_cast<std::uint64_t>(N));
}

// A worker's save (a finished encode, the proof before a delete option acts) never waits for the
// UI thread: here it runs no task at all, and has closed its queue before the last request.
TEST_F(QueueStateFileTest, WorkersSaveWithoutTheUiThread) {
  Program p(state_path());
  p.settings.at(setting::dest_folder).set(std::string("  /encoded  "));
  p.flags.concurrent_encode_limit = 3;
  const long long id = p.queue.add_file("/a.mkv", "").id;
  // The thread is joined at once and this thread runs no UI task meanwhile. A save that waited for
  // one would hang the test here.
  std::thread([&] {
    p.queue.update(id, [](QueueItem& item) { item.status = ItemStatus::Done; });
    p.file.flush();
  }).join();
  auto state = read_state();
  // The worker's save also has to contain the trimmed folder and the current limit, not just the
  // items.
  EXPECT_EQ(state["default_output"], "/encoded");
  EXPECT_EQ(state["concurrent_encodes"], 3);
  EXPECT_EQ(state["items"][0]["status"], "done");

  p.ui.close();
  std::thread([&] {
    // The size of 7 is set after the UI queue was closed, so finding it in the file proves that
    // this last request was written and not dropped.
    p.queue.update(id, [](QueueItem& item) { item.output_size = 7; });
    p.file.request_save();
  }).join();
  EXPECT_EQ(read_state()["items"][0]["output_size"], 7);
}

// --- Hostile and damaged files -----------------------------------------------------------------

TEST_F(QueueStateFileTest, HostileFilesAreUnreadableWithoutCrashingOrBlocking) {
  // 70,000 opening and as many closing brackets: well-formed JSON, but deep enough to exhaust the
  // stack of a parser that calls itself once per level.
  const std::string deep = std::string(70000, '[') + std::string(70000, ']');
  struct Case {
    std::string name;
    // Returns void because one of the makers uses ASSERT_EQ, which leaves the function with a
    // plain return.
    std::function<void(const fs::path&)> make;
    // True for regular files, whose text can be copied. The FIFO and the folder have no file
    // content to keep, so no copy is expected for them.
    bool copy_kept;
  };
  const std::vector<Case> cases = {
      {"nested 70,000 deep under a key nobody reads",
       [&](const fs::path& p) {
         write_file(p, R"({"version": 1, "items": [{"id": 1, "src_path": "/a.mkv", "plan_info": )"
                       R"({"unknown": )" +
                           deep + "}}]}");
       },
       true},
      {"nested just past the limit",
       [&](const fs::path& p) {
         // The brackets alone reach STORED_JSON_MAX_DEPTH. The document, the item list, the item
         // and its "src_info" add four more levels around them, which takes the whole past the
         // limit.
         write_file(p, R"({"items": [{"id": 1, "src_info": {"x": )" +
                           std::string(STORED_JSON_MAX_DEPTH, '[') +
                           std::string(STORED_JSON_MAX_DEPTH, ']') + "}}]}");
       },
       true},
      // Documents that load as text are checked as strictly as the rest of the file.
      {"ill-formed UTF-8 inside a plan",
       [](const fs::path& p) {
         // 0xC3 opens a two-byte sequence, but "(" is not a continuation byte.
         write_file(p, "{\"items\": [{\"id\": 1, \"plan_info\": {\"a\": \"\xC3(\"}}]}");
       },
       true},
      {"a number out of range inside a probe record",
       [](const fs::path& p) {
         // 1e999 is valid JSON syntax, but the largest double is about 1.8e308, so it cannot be
         // stored.
         write_file(p, R"({"items": [{"id": 1, "src_info": {"duration": 1e999}}]})");
       },
       true},
      {"an unterminated probe record",
       [](const fs::path& p) {
         write_file(p, R"({"items": [{"id": 1, "src_info": {"a": [1, }]})");
       },
       true},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so the lock file, the copies and the FIFO or folder of
    // one case cannot affect the next.
    TempDir dir;
    const fs::path path = dir / "qor_video_encoder_queue.json";
    c.make(path);
    Program p(path);
    p.file.load_queue_state();  // returns: no crash, no wait for a writer
    EXPECT_EQ(p.queue.size(), 0u);
    EXPECT_TRUE(p.debugged_prefix("⚠️ Failed to load queue state: "));
    EXPECT_TRUE(status_contains(p, "The saved queue could not be read"));
    // Counted here and not with kept_copies(), which looks in the fixture's folder and not in this
    // case's.
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      copies += contains(path_to_utf8(entry.path().filename()), ".unreadable-");
    EXPECT_EQ(copies, c.copy_kept ? 1u : 0u);
  }
}

// Items' probe records and plans load as their text and are built when first read; a save writes
// an unchanged one back exactly as it was read, a changed one as it is now.
TEST_F(QueueStateFileTest, DocumentsLoadAsTextBuildWhenReadAndSaveBackUnchanged) {
  std::vector<QueueItem> originals;
  {
    Program first(state_path());  // holds the queue until it goes
    for (int i = 0; i < 3; ++i) {
      QueueItem item;
      item.src_path = "/media/clip " + std::to_string(i) + ".mkv";
      item.src_info = QuickRecord::from_json(json::object(
          {{"codec", "h264"}, {"duration", 10.5 + i}, {"title", "\xC3\x9C \"quoted\""}}));
      item.plan = ItemPlan::from_json({{"encoder", "libx265"},
                                       {"crf", 20 + i},
                                       {"gpu_decode_scale", false},
                                       {"tags", json::array({1, "a"})}});
      first.queue.add_item(item);
    }
    first.file.save_queue_state();
    originals = first.queue.snapshot();
  }
  const std::string saved = read_file(state_path());

  Program second(state_path());
  second.file.load_queue_state();
  const auto items = second.queue.snapshot();
  ASSERT_EQ(items.size(), 3u);
  // The middle item was saved with 10.5 + 1. It is read first through the single accessor, and the
  // loop below then builds the full documents, so both ways of reading are used on the same
  // record.
  EXPECT_EQ(items[1].src_info.duration(), 11.5);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].src_info.to_json(), originals[i].src_info.to_json());
    EXPECT_EQ(items[i].plan, originals[i].plan);
  }
  // The sum is 34.5. The items are pending, so their durations count as open work, and the total
  // has to be right for records that were loaded as text.
  EXPECT_DOUBLE_EQ(second.queue.open_work().known_duration_sum, 10.5 + 11.5 + 12.5);
  second.file.save_queue_state();
  // Byte for byte the same, although the records and plans have been read in between: reading one
  // must not count as a change.
  EXPECT_EQ(read_file(state_path()), saved);

  second.queue.update(items[2].id, [](QueueItem& item) {
    ItemPlan own = *item.plan;
    own.crf = 30;
    item.plan = std::move(own);
  });
  second.file.save_queue_state();
  // Reads the file while the Program above still holds the lock; this static function works
  // without taking it.
  const QueueStateContents back = QueueStateFile::read_queue_state(state_path());
  ASSERT_EQ(back.items.size(), 3u);
  EXPECT_EQ(back.items[2].plan->crf, 30);
  // "unread" keeps the plan keys that have no field of their own, here only "tags". They must
  // survive when a known field such as crf is changed and the plan is written anew.
  EXPECT_EQ(back.items[2].plan->unread, json::object({{"tags", json::array({1, "a"})}}));
  EXPECT_EQ(back.items[0].plan, originals[0].plan);

  // A repeated key keeps its last value whether one member is picked or the document is built.
  write_file(state_path(), R"({"items": [{"id": 4, "src_path": "/b.mkv", "src_info": )"
                           R"({"duration": 1, "x": [], "duration": 5}, "plan_info": {}}]})");
  const QueueStateContents repeated = QueueStateFile::read_queue_state(state_path());
  ASSERT_EQ(repeated.items.size(), 1u);
  EXPECT_EQ(repeated.items[0].src_info.duration(), 5);
  // The expected text has "duration" before "x": the repeated key takes its last value but stays
  // in its first place. The order matters because ordered_json compares members in sequence.
  EXPECT_EQ(repeated.items[0].src_info.to_json(), json::parse(R"({"duration": 5, "x": []})"));
}

TEST_F(QueueStateFileTest, DocumentsAtTheDepthLimitRoundTrip) {
  // A probe record carries ffprobe's stream objects; the deepest ffprobe output accepted must
  // still fit the state file's limit once stored inside an item.
  json inner = 1;
  // Wraps the number in one more array on each pass, so "inner" ends up exactly
  // TOOL_JSON_MAX_DEPTH levels deep.
  for (int i = 0; i < TOOL_JSON_MAX_DEPTH; ++i) inner = json::array({inner});
  Program p(state_path());
  QueueItem item;
  item.src_path = "/deep.mkv";
  // Storing adds levels around "inner": the stream object, the stream list and the record here,
  // then the item, the item list and the document in the file. STORED_JSON_MAX_DEPTH has to exceed
  // TOOL_JSON_MAX_DEPTH by enough to hold these six, so changing either constant can break this
  // test.
  item.src_info =
      QuickRecord::from_json(json::object({{"audio_streams", json::array({{{"tags", inner}}})}}));
  p.queue.add_item(item);
  p.file.save_queue_state();
  const QueueStateContents back = QueueStateFile::read_queue_state(state_path());
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].src_info.to_json(), item.src_info.to_json());
}

TEST_F(QueueStateFileTest, ValuesOutOfRangeAreBroughtIntoRangeOnLoad) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  // Each value lies outside its allowed range. An id of kMax leaves no room for a next id, and
  // 18446744073709551616 is 2^64, too large even for an unsigned 64-bit integer, so it is stored
  // as a string and must end at kMax instead of wrapping round.
  write_state({{"items", json::array({
                             {{"id", kMax}, {"src_path", "/huge-id.mkv"}, {"attempts", -1000000}},
                             {{"id", 3}, {"src_path", "/many.mkv"}, {"attempts", kMax}},
                             {{"id", 4},
                              {"src_path", "/sizes.mkv"},
                              {"original_size", -5},
                              {"output_size", "18446744073709551616"}},
                         })}});
  Program p(state_path());
  p.file.load_queue_state();
  const std::vector<QueueItem> items = p.queue.snapshot();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_GT(items[0].id, 4);  // renumbered above the others
  EXPECT_LE(items[0].id, MAX_QUEUE_ITEM_ID);
  EXPECT_EQ(items[0].attempts, 0);
  EXPECT_EQ(items[1].attempts, MAX_ATTEMPTS);
  EXPECT_EQ(items[2].original_size, 0);
  EXPECT_EQ(items[2].output_size, kMax);

  const QueueItem added = p.queue.add_file("/next.mkv", "");
  // New ids continue above the renumbered item, so the id given during loading counts towards the
  // next one.
  EXPECT_GT(added.id, items[0].id);
  // A claim never counts past the largest number of attempts.
  p.queue.update(items[0].id, [](QueueItem& item) { item.status = ItemStatus::Done; });
  const auto claimed = p.queue.claim_next_pending();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, 3);
  EXPECT_EQ(claimed->attempts, MAX_ATTEMPTS);
}

TEST_F(QueueStateFileTest, DroppedItemsAreCountedAndEachDamagedFileIsKept) {
  // One good item and three that cannot be read: a path that is an object, a plain string in place
  // of an item, and a plan that is a number.
  const json damaged = {
      {"items", json::array({{{"id", 1}, {"src_path", "/good.mkv"}},
                             {{"id", 2}, {"src_path", json::object({{"x", 1}})}},
                             "not an item",
                             {{"id", 4}, {"src_path", "/bad.mkv"}, {"plan_info", 5}}})}};
  write_state(damaged);
  const std::string first_text = read_file(state_path());
  {
    Program p(state_path());
    p.file.load_queue_state();
    EXPECT_EQ(p.queue.size(), 1u);
    EXPECT_TRUE(status_contains(p, "3 saved queue item(s) could not be read and were left out"));
    // This save holds only the one good item. From here on, the three dropped entries exist only
    // in the copy.
    p.file.save_queue_state();  // the loss is now in the file, but not only there
  }
  ASSERT_EQ(kept_copies().size(), 1u);
  EXPECT_EQ(read_file(kept_copies()[0]), first_text);

  // A second damaged file, within the same second: a copy of its own, the first one untouched.
  write_file(state_path(), "{ not json");
  {
    Program p(state_path());
    // Loading alone makes the copy; no save is needed, so the damaged text is kept even if the
    // program ends right after.
    p.file.load_queue_state();
  }
  const std::vector<fs::path> copies = kept_copies();
  ASSERT_EQ(copies.size(), 2u);
  // Which copy's name sorts first is not something the test relies on, so the texts are sorted
  // instead. The indented text starts with a brace and a newline, which sorts before a brace and a
  // space, so first_text comes first.
  std::vector<std::string> texts = {read_file(copies[0]), read_file(copies[1])};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{first_text, "{ not json"}));
}

TEST_F(QueueStateFileTest, AFailedSaveReachesThePersonOnceUntilASaveSucceeds) {
  // A file cannot be renamed onto a folder, so each save fails at its last step while the folder
  // around it stays writable and the lock can be taken.
  fs::create_directory(state_path());  // the state file's name is taken by a folder
  Program p(state_path());
  std::vector<StateFileNotice> notices;
  p.file.set_notice_handler(
      [&](StateFileNotice kind, const std::string&) { notices.push_back(kind); });
  p.queue.add_file("/a.mkv", "");
  p.file.save_queue_state();
  // A second failure in a row. It must add neither a status line nor a notice, or a lasting
  // problem would repeat its message with each save.
  p.file.save_queue_state();
  p.ui.process_ui_tasks();
  ASSERT_TRUE(p.file.last_save_error());
  EXPECT_TRUE(starts_with(*p.file.last_save_error(), "⚠️ Failed to save queue state: "));
  EXPECT_EQ(std::count_if(p.status_lines().begin(), p.status_lines().end(),
                          [](const std::string& l) { return contains(l, "Failed to save"); }),
            1);
  EXPECT_EQ(notices, std::vector<StateFileNotice>{StateFileNotice::SaveFailed});

  // The folder is empty, so a plain remove is enough to free the name. The save that follows
  // succeeds, which clears last_save_error() and ends the run of failures.
  fs::remove(state_path());
  p.file.save_queue_state();
  EXPECT_FALSE(p.file.last_save_error());
  fs::remove(state_path());
  fs::create_directory(state_path());
  p.file.save_queue_state();
  p.ui.process_ui_tasks();
  EXPECT_EQ(notices.size(), 2u);  // a new run of failures is told again
}

// Both Programs live in this one process, so the lock has to work between two objects and not just
// between processes.
TEST_F(QueueStateFileTest, ALockedQueueIsANoticeForTheHost) {
  Program first(state_path());
  first.file.load_queue_state();
  Program second(state_path());
  std::vector<StateFileNotice> notices;
  second.file.set_notice_handler(
      [&](StateFileNotice kind, const std::string&) { notices.push_back(kind); });
  second.file.load_queue_state();
  second.file.save_queue_state();
  // locked_elsewhere() is about who was refused: it is true for the second Program and false for
  // the owner. The load and the save were both refused, yet there is one notice.
  EXPECT_TRUE(second.file.locked_elsewhere());
  EXPECT_FALSE(first.file.locked_elsewhere());
  EXPECT_EQ(notices, std::vector<StateFileNotice>{StateFileNotice::QueueLocked});
}

// --- One writer ---------------------------------------------------------------------------------

TEST_F(QueueStateFileTest, SecondProgramOnTheSameFileNeitherLoadsNorSaves) {
  {
    // Prepares a saved queue and then goes away, so that "first" can take the lock.
    Program writer(state_path());
    writer.queue.add_file("/a.mkv", "");
    writer.file.save_queue_state();
  }
  const std::string saved = read_file(state_path());

  Program first(state_path());
  first.file.load_queue_state();
  EXPECT_TRUE(first.file.has_lock());
  ASSERT_EQ(first.queue.size(), 1u);

  Program second(state_path());
  second.file.load_queue_state();
  EXPECT_FALSE(second.file.has_lock());
  EXPECT_EQ(second.queue.size(), 0u);  // not shown, so it cannot be run twice
  second.queue.add_file("/other.mkv", "");
  // Saved twice to show that the message below appears once, although the load and both saves were
  // refused.
  second.file.save_queue_state();
  second.file.save_queue_state();
  EXPECT_EQ(read_file(state_path()), saved);
  EXPECT_EQ(second.file.save_count(), 0u);
  EXPECT_EQ(second.status_lines(), std::vector<std::string>{std::string(QUEUE_LOCKED_MESSAGE)});

  first.file.save_queue_state();  // the owner keeps saving
  // The count belongs to this Program: the save made by "writer" on the same path is not in it.
  EXPECT_EQ(first.file.save_count(), 1u);
}

TEST_F(QueueStateFileTest, LockIsReleasedWhenItsOwnerGoesAway) {
  {
    Program first(state_path());
    EXPECT_TRUE(first.file.has_lock());
  }
  Program next(state_path());
  // Neither a load nor a save has been called, so this Program gets the lock without either.
  EXPECT_TRUE(next.file.has_lock());
  // The lock is on a file of its own. The state file is replaced by a rename at each save, so a
  // lock on it would stay with the old file.
  EXPECT_TRUE(fs::exists(dir_ / "qor_video_encoder_queue.json.lock"));
}

// Runs this test program again as a second process; see ChildProcessMode below.
std::unique_ptr<ChildProcess> start_child(const std::string& mode, const fs::path& path) {
  // The mode and the path travel in the environment, because the command line is read by
  // GoogleTest.
  ProcessOptions options;
  options.extra_env = {{"TREVANA_STATE_FILE_CHILD", mode},
                       {"TREVANA_STATE_FILE_PATH", path_to_utf8(path)}};
  // Both options are needed: the filter selects the one test, and without the other option
  // GoogleTest would skip it as disabled.
  return ChildProcess::start(
      {path_to_utf8(current_executable_path()), "--gtest_also_run_disabled_tests",
       "--gtest_filter=QueueStateFileChild.DISABLED_ChildProcessMode"},
      options);
}

// Reads the child's output until `marker` appears; false when it ends without it.
bool wait_for_line(ChildProcess& child, std::string_view marker) {
  for (;;) {
    // The 30 seconds apply to each line, not to the whole wait. A timeout also gives a status
    // other than Line and so returns false, which keeps a silent child from hanging the test.
    // GoogleTest's own output lines are read and passed over.
    const auto r = child.read_line_for(std::chrono::seconds(30));
    if (r.status != ChildProcess::ReadStatus::Line) return false;
    if (contains(r.line, marker)) return true;
  }
}

TEST_F(QueueStateFileTest, AnotherProcessHoldingTheLockKeepsThisOneFromSaving) {
  auto child = start_child("hold-lock", state_path());
  // Without this wait the Program below could take the lock before the child does, and the test
  // would fail at random.
  ASSERT_TRUE(wait_for_line(*child, "CHILD-LOCKED"));
  {
    Program p(state_path());
    EXPECT_FALSE(p.file.has_lock());
    p.queue.add_file("/a.mkv", "");
    p.file.save_queue_state();
    // No state file existed before, so its absence shows that the refused save did not even create
    // one.
    EXPECT_FALSE(fs::exists(state_path()));
  }
  child->kill();
  // Waits until the child has really ended; right after kill() it could still be holding the lock.
  child->wait();
  Program after(state_path());  // the system dropped the dead process's lock
  EXPECT_TRUE(after.file.has_lock());
}

TEST_F(QueueStateFileTest, ProcessKilledBetweenWriteAndRenameLeavesThePreviousFile) {
  {
    // Ends before the child starts, since the child needs the lock to get as far as writing its
    // temporary file.
    Program p(state_path());
    p.queue.add_file("/previous.mkv", "");
    p.file.save_queue_state();
  }
  const std::string previous = read_file(state_path());
  auto child = start_child("killed-before-rename", state_path());
  // wait() gives the negated signal number for a killed process. This also proves that the child
  // reached its hook, as a child that was refused the lock would have ended normally.
  EXPECT_EQ(child->wait(), -SIGKILL);

  EXPECT_EQ(read_file(state_path()), previous);
  // The complete temporary file of the killed save is left behind; the next save replaces it.
  EXPECT_TRUE(contains(read_file(dir_ / "qor_video_encoder_queue.json.tmp"), "/new.mkv"));
  Program p(state_path());
  p.file.load_queue_state();
  ASSERT_EQ(p.queue.size(), 1u);
  EXPECT_EQ(p.queue.snapshot()[0].src_path, "/previous.mkv");
  p.file.save_queue_state();
  EXPECT_FALSE(fs::exists(dir_ / "qor_video_encoder_queue.json.tmp"));
}

// The second process of the tests above. Not run on its own (disabled); the parent selects it.
TEST(QueueStateFileChild, DISABLED_ChildProcessMode) {
  const auto mode = get_env("TREVANA_STATE_FILE_CHILD");
  const auto path = get_env("TREVANA_STATE_FILE_PATH");
  // Covers a run by hand with disabled tests switched on, where the variables are not set.
  if (!mode || !path) GTEST_SKIP() << "only run by the state-file tests";
  Program p(path_from_utf8(*path));
  if (*mode == "hold-lock") {
    // std::endl also flushes. Output to a pipe is buffered, so without the flush the parent could
    // wait in vain for this line while the child sleeps.
    std::cout << (p.file.has_lock() ? "CHILD-LOCKED" : "CHILD-REFUSED") << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(60));  // until the parent kills it
  } else if (*mode == "killed-before-rename") {
    p.queue.add_file("/new.mkv", "");
    // SIGKILL cannot be caught, so no destructor or cleanup runs and the complete temporary file
    // stays where it is, just before the rename.
    p.file.set_before_commit_hook([] { std::raise(SIGKILL); });
    p.file.save_queue_state();
  }
}

}  // namespace
}  // namespace trevana
