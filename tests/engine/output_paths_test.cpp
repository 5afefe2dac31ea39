#include "engine/output_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform.h"
#include "app/process.h"
#include "app/text_util.h"
#include "support/test_env.h"

namespace trevana {
namespace {

std::string repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Every output name that fits the file system has hidden names that fit too, cut at a character.
TEST(OutputPaths, HiddenNamesFitAnyOutputNameAndReadBack) {
  const std::string cjk = "\xE6\x97\xA5";  // 日, 3 bytes
  struct Case {
    std::string stem;
    std::string ext;
  };
  const std::vector<Case> cases = {
      {"film", "mkv"},
      {repeat("a", 251), "mp4"},  // the longest stem a 255-byte name allows
      {repeat(cjk, 83), "mp4"},   // 249 bytes of CJK
      {repeat(cjk, 70) + "-x.y", "mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem.size());
    const fs::path output = fs::path("/out") / path_from_utf8(c.stem + "." + c.ext);
    const std::vector<fs::path> hidden = {
        hidden_partial_file(output), hidden_hdr_base_file("/out", c.stem, c.ext),
        hidden_work_folder("/out", c.stem), hidden_subtitle_folder("/out", c.stem)};
    for (const fs::path& path : hidden) {
      const std::string name = path_to_utf8(path.filename());
      EXPECT_LE(name.size(), 255u) << name;
      EXPECT_TRUE(is_well_formed_utf8(name)) << name;
      const auto parsed = parse_hidden_file_name(name);
      ASSERT_TRUE(parsed) << name;
      EXPECT_TRUE(starts_with(c.stem, parsed->stem));
      EXPECT_EQ(parsed->writer_pid, current_process_id());
    }
    EXPECT_EQ(parse_hidden_file_name(path_to_utf8(hidden[0].filename()))->extension, c.ext);
  }
  for (const char* name : {".film.partial.mp4", "film.123-abcdef01.partial.mp4",
                           ".film.12x-abcdef01.partial.mp4", ".film.123-abcdef0.partial.mp4",
                           ".film.123-ABCDEF01.partial.mp4", ".film.123-abcdef01.ai-work.x"})
    EXPECT_FALSE(parse_hidden_file_name(name)) << name;
}

// Only files that are certainly the program's own and whose writer is gone are removed.
TEST(OutputPaths, StaleHiddenFilesOfDeadWritersAreRemovedAndNothingElse) {
  test::TempDir dir;
  // A process id that is certainly gone: a child that ended and was reaped.
  const long dead = [] {
    auto child = ChildProcess::start({"/bin/true"});
    const long pid = child->pid();
    child->wait();
    return pid;
  }();
  const std::string dead_id = std::to_string(dead);
  const std::string live_id = std::to_string(current_process_id());
  struct Case {
    std::string name;
    bool folder;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".film." + dead_id + "-0123abcd.partial.mp4", false, true},
      {".film_converted." + dead_id + "-0123abcd.partial.mkv", false, true},
      {".film." + dead_id + "-0123abcd.hdr-base.mkv", false, true},
      {".film." + dead_id + "-0123abcd.ai-work", true, true},
      {".film." + dead_id + "-0123abcd.subtitles", true, true},
      {".film." + live_id + "-0123abcd.partial.mp4", false, false},   // its writer runs
      {".other." + dead_id + "-0123abcd.partial.mp4", false, false},  // not of a queued source
      {".film.partial.mp4", false, false},                            // not our form
      {"film_ai_tmp", true, false},                                   // a user's folder
      {"film.mp4", false, false},
  };
  for (const Case& c : cases) {
    if (c.folder && c.name.ends_with(".subtitles")) {
      test::write_file(dir / c.name / "1.srt", "x");
    } else if (c.folder) {
      fs::create_directories(dir / c.name / "frames");
    } else {
      test::write_file(dir / c.name, "x");
    }
  }
  // A work folder with something of the user's in it is not ours to empty.
  const std::string foreign = ".film." + dead_id + "-89abcdef.ai-work";
  fs::create_directories(dir / foreign);
  test::write_file(dir / foreign / "notes.txt", "mine");
  const std::string foreign_subtitles = ".film." + dead_id + "-89abcdef.subtitles";
  test::write_file(dir / foreign_subtitles / "film.en.srt", "mine");
  // A link of that form is never followed or removed.
  const std::string link = ".film." + dead_id + "-fedcba98.partial.mp4";
  fs::create_symlink(dir / "film.mp4", dir / link);

  const std::vector<fs::path> removed = remove_stale_hidden_files(dir.path(), {"film"});
  EXPECT_EQ(removed.size(), 5u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(dir / foreign / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / foreign_subtitles / "film.en.srt"));
  EXPECT_TRUE(fs::is_symlink(dir / link));
}

}  // namespace
}  // namespace trevana
