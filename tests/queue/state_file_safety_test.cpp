// The state file when things go wrong: a save that failed is written again, and a file edited by
// hand comes back in the file's own form when it is saved.
#include <gtest/gtest.h>

#include <algorithm>

#include "queue/queue_state_file.h"
#include "queue/state_file_program.h"
#include "queue/state_file_reader.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

using Program = test::StateFileProgram;

// A save that failed left the file older than the queue: it is not counted as saved, so a flush
// and the end of the program write it again once the file can be written.
TEST(StateFileSafety, AFailedSaveIsWrittenAgainByFlushAndAtExit) {
  TempDir dir;
  const fs::path path = dir / "qor_video_encoder_queue.json";
  for (const bool at_exit : {false, true}) {
    fs::remove_all(path);
    fs::create_directory(path);  // the name is taken: every save fails
    {
      Program p(path);
      p.queue.add_file("/videos/a.mkv", "");
      p.file.save_queue_state();
      ASSERT_TRUE(p.file.last_save_error());
      fs::remove(path);  // writable again; nothing changes in the queue from here on
      if (!at_exit) {
        p.file.flush();
        EXPECT_FALSE(p.file.last_save_error());
        ASSERT_TRUE(fs::is_regular_file(path));
      }
    }
    ASSERT_TRUE(fs::is_regular_file(path)) << "at exit: " << at_exit;
    const QueueStateContents saved = QueueStateFile::read_queue_state(path);
    ASSERT_EQ(saved.items.size(), 1u);
    EXPECT_EQ(saved.items[0].src_path, "/videos/a.mkv");
  }
}

// A file edited by hand (raw UTF-8, tabs, other escapes and number forms inside an item's records)
// is read as usual; saved back unchanged, it is written in the file's own form: pure ASCII with
// \u escapes, as if the program had written it.
TEST(StateFileSafety, AHandEditedFileIsSavedBackInTheFilesOwnForm) {
  TempDir dir;
  const fs::path path = dir / "qor_video_encoder_queue.json";
  const std::vector<std::pair<const char*, std::string>> edits = {
      {"raw UTF-8", R"({"title": "Caf\u00e9 \u00fcber", "tags": ["d\u00e9j\u00e0"]})"},
      {"raw UTF-8 in a key", R"({"r\u00f4le": 1})"},
      {"tabs", "{\n\t\"codec\": \"h264\"\n}"},
      {"one line", R"({"codec":"h264","crf":20})"},
      {"upper-case escape", R"({"title": "Caf\u00E9"})"},
      {"escaped slash", R"({"url": "a\/b"})"},
      {"escaped letter", R"({"codec": "\u0068264"})"},
      {"longer real", R"({"fps": 25.50})"},
      {"exponent", R"({"fps": 2.55e1})"},
      {"negative zero", R"({"offset": -0})"},
  };
  for (const auto& [what, raw_document] : edits) {
    // Raw UTF-8 where the JSON above says \u00e9: the text a person types.
    std::string document = raw_document;
    if (std::string(what).rfind("raw UTF-8", 0) == 0)
      document = json::parse(raw_document).dump(-1, ' ', false);
    const std::string text = R"({"version": 1, "default_output": "", "concurrent_encodes": 1,
  "items": [{"id": 1, "src_path": "/v/a.mkv", "status": "pending", "src_info": )" +
                             document + R"(, "plan_info": {}}]})";
    write_file(path, text);
    Program p(path);
    p.file.load_queue_state();
    ASSERT_EQ(p.queue.size(), 1u) << what;
    p.file.save_queue_state();
    const std::string saved = read_file(path);
    EXPECT_TRUE(std::all_of(saved.begin(), saved.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << what << ":\n"
        << saved;
    EXPECT_EQ(saved, QueueStateFile::serialize_queue_state("", 1, p.queue.snapshot()))
        << what << ":\n"
        << saved;
    EXPECT_EQ(QueueStateFile::read_queue_state(path).items.at(0).src_info.to_json(),
              json::parse(document))
        << what;
  }
}

// The reader recognises the writer's own text as written: such documents are saved back as they
// were read, without being built (a long queue saves in a moment). Every kind of value the
// writer can make is here.
TEST(StateFileSafety, TheWritersOwnTextIsRecognisedAsWritten) {
  QueueItem item;
  item.id = 1;
  item.src_path = "/v/a.mkv";
  item.src_info = QuickRecord::from_json(json::object(
      {{"text", "quote \" backslash \\ slash / tab \t line \n bell \x07 del \x7f"},
       {"non-ASCII", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
       {"numbers", json::array({0, -1, 18446744073709551615ULL, -9223372036854775807LL - 1, 0.5,
                                -2.25, 1e300, 1.0, 3.0e-7, 25.0})},
       {"empty", json::object({{"object", json::object()}, {"array", json::array()}})},
       {"nested", json::array({json::array({true, false, nullptr}), json::object({{"k", "v"}})})},
       {"\xC3\xA9 key", 1}}));
  item.plan = ItemPlan::from_json(json::object({{"encoder", "libx265"}, {"crf", 20}}));
  const std::string text = QueueStateFile::serialize_queue_state("", 1, {item});
  const json document = read_state_json_deferred(text);
  const json& stored = document.at("items").at(0);
  for (const char* key : {"src_info", "plan_info"}) {
    const auto place = deferred_document(stored.at(key));
    ASSERT_TRUE(place) << key;
    EXPECT_EQ(place->written_form, 1u) << key << ":\n" << text.substr(place->offset, place->length);
  }
}

}  // namespace
}  // namespace trevana
