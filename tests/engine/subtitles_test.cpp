/*
 * Checks the helpers that sort subtitle codecs into text or not, guess a language and a harmless
 * name from a file name, decode a file to UTF-8 and probe it for a subtitle stream. The first
 * three tests work on strings and paths alone, so they need no fixture. The last two write real
 * files into a temporary folder, and the probe test also reads the recording host, where the log's
 * debug lines collect.
 */
#include "engine/subtitles.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/text_util.h"
#include "app/ui_tasks.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;

class SubtitleFilesTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& utf8_name, const std::string& content = "1\n") {
    const fs::path path = dir / path_from_utf8(utf8_name);
    test::write_file(path, content);
    return path;
  }

  // Order matters here: the queue takes a pointer to the host and the log takes both, so the host
  // must be built first and destroyed after them.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  test::TempDir dir{"subtitles"};
};

TEST(SubtitleCodecsTest, TextCodecs) {
  // The mixed case shows that the match ignores case.
  for (const char* codec : {"ass", "SRT", "ssa", "subrip", "webvtt", "mov_text"})
    EXPECT_TRUE(is_text_subtitle_codec(codec)) << codec;
  for (const char* codec : {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", ""})
    EXPECT_FALSE(is_text_subtitle_codec(codec)) << codec;
}

TEST(SubtitleLanguageTest, FirstRowWithAnAliasAmongTheWordsOfTheName) {
  // The result is the matching row's own code, not the word found, so "ger" gives "deu". With "de"
  // and "en" both present, "eng" wins because its row comes first, although "de" stands first in
  // the name.
  const std::pair<const char*, const char*> cases[] = {
      {"/subs/french.srt", "fra"},
      {"/subs/movie.en.srt", "eng"},
      {"/subs/legend.srt", "und"},  // "en" inside a word is no alias
      {"/subs/Movie.English.srt", "eng"},
      {"/subs/film_GERMAN.ass", "deu"},
      {"/subs/Greek.srt", "gre"},
      {"/subs/movie.cz.srt", "ces"},
      {"/subs/show.ua.vtt", "ukr"},
      {"/subs/x.hrv.srt", "hrv"},
      {"/subs/tagalog.srt", "tgl"},
      {"/subs/Movie.pt-BR.srt", "por"},
      {"/subs/Movie 2010 ger.srt", "deu"},  // bibliographic codes count for their rows
      {"/subs/the.srt", "und"},
      {"/subs/series.srt", "und"},
      {"/subs/croatian.srt", "hrv"},
      {"/subs/Movie.de.en.srt", "eng"},  // earlier rows win
      {"/subs/xyz.srt", "und"},
      // The extension takes no part: ".srt" would otherwise read as "sr" (Serbian).
      {"/subs/xyz.SRT", "und"},
  };
  for (const auto& [path, code] : cases)
    EXPECT_EQ(infer_language_code_from_filename(path), code) << path;
  // Row order decides names that hold two aliases, so both ends of the table are pinned.
  EXPECT_EQ(LANGUAGE_ALIASES.front().code, "eng");
  EXPECT_EQ(LANGUAGE_ALIASES.back().code, "hrv");
  EXPECT_EQ(language_name_for_code("fra"), "French");
  EXPECT_EQ(language_name_for_code("und"), "");
}

TEST(SubtitleNameTest, OnlyLettersDigitsAndSafePunctuationSurvive) {
  // Each refused character becomes one underscore and runs are not merged: in "c (2020)" the space
  // and the bracket give two. Counting goes by character, not byte, so the four-byte emoji leaves
  // a single underscore, while letters outside ASCII stay.
  const std::pair<const char*, const char*> cases[] = {
      {"/s/clean_name-1.0.srt", "clean_name-1.0.srt"}, {"/s/a b&c (2020).srt", "a_b_c__2020_.srt"},
      {"/s/Größe über.srt", "Größe_über.srt"},         {"/s/日本語 字幕.ass", "日本語_字幕.ass"},
      {"/s/$(rm -rf x)`y`.srt", "__rm_-rf_x__y_.srt"}, {"/s/emoji🙂.srt", "emoji_.srt"},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(sanitized_subtitle_name(path_from_utf8(path)), name) << path;
}

TEST_F(SubtitleFilesTest, TextIsReadAsUtf8AndTheFileStaysAsItIs) {
  struct Case {
    const char* name;
    std::string bytes, encoding, utf8;
  };
  // One byte can change the reading of the whole text. 0x81 has no meaning in windows-1252, so
  // that case falls back to latin-1, where it becomes U+0081, or C2 81 in UTF-8. Line ends are
  // kept as they are.
  const Case cases[] = {
      {"utf-8 stays as it is", "caf\xC3\xA9\r\n", "utf-8", "caf\xC3\xA9\r\n"},
      {"byte-order mark dropped", "\xEF\xBB\xBFhi", "utf-8-sig", "hi"},
      {"windows-1252 quotes", "\x93quoted\x94 caf\xE9 \x80", "windows-1252",
       "\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9 \xE2\x82\xAC"},
      {"bytes undefined in 1252 read as latin-1", "a\x81z\xE9", "iso-8859-1", "a\xC2\x81z\xC3\xA9"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = file("sub" + std::to_string(n++) + ".srt", c.bytes);
    const Utf8Text result = ensure_utf8_encoding(path);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.error;
    EXPECT_EQ(result.encoding, c.encoding) << c.name;
    EXPECT_EQ(result.text, c.utf8) << c.name;
    // The decoded text exists only in the result; the bytes on disk must not change.
    EXPECT_EQ(test::read_file(path), c.bytes) << c.name;
  }
  const Utf8Text missing = ensure_utf8_encoding(dir / "missing.srt");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Unable to read file " + (dir / "missing.srt").string());
}

TEST_F(SubtitleFilesTest, SubtitleStreamThroughFfprobe) {
  const fs::path srt = file("talk.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
  EXPECT_TRUE(has_subtitle_stream(test::ffprobe_path(), srt, logs));
  EXPECT_TRUE(
      has_subtitle_stream(test::ffprobe_path(), test::media::subtitles_chapters_mkv(), logs));
  EXPECT_FALSE(has_subtitle_stream(test::ffprobe_path(), test::media::sdr_h264_aac(), logs));
  // A readable file without subtitles is an ordinary "no" and logs nothing; only a failed probe
  // does.
  EXPECT_TRUE(host.debug_lines.empty());

  EXPECT_FALSE(has_subtitle_stream(test::ffprobe_path(), test::media::not_media(), logs));
  // ASSERT ends the test here, since indexing an empty list below would be undefined.
  ASSERT_EQ(host.debug_lines.size(), 1u);
  EXPECT_EQ(
      host.debug_lines[0].rfind(
          "⚠️ Failed to probe subtitle file " + test::media::not_media().string() + ": ", 0),
      0u)
      << host.debug_lines[0];
  // A probe program that cannot start also gives false and adds its own line, the second in the
  // same list.
  EXPECT_FALSE(has_subtitle_stream(dir / "no-ffprobe", srt, logs));
  EXPECT_EQ(host.debug_lines.size(), 2u);
}

}  // namespace
}  // namespace trevana
