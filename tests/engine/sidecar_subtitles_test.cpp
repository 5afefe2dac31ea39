// Which subtitle files belong to a source, how they are described, retimed for a trim, and turned
// into ffmpeg arguments.
#include "engine/sidecar_subtitles.h"

#include <gtest/gtest.h>

#include "app/text_util.h"
#include "engine/encode_plan.h"
#include "engine/subtitle_retiming.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// Fills a folder with names chosen to collide, so that finding a video's subtitles depends on
// names alone: all files hold the same "1\n". A test asks for the files of one video and compares
// file names, which leaves the temporary folder's own path out of the expectations.
class SidecarFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "Movie (2010)" also begins the names of the Extended cut, and "Show - 1" begins "Show - 10",
    // so a plain prefix match would hand files to the wrong video. "Movie (2010)x.srt" has no dot
    // after the video's name and ".en.txt" is no subtitle type; neither may turn up in a result.
    for (const char* name :
         {"Movie (2010).mkv", "Movie (2010).srt", "Movie (2010).en.srt",
          "Movie (2010).fr.forced.srt", "Movie (2010).eng.sdh.srt", "movie (2010).ES.ass",
          "Movie (2010).Extended.mkv", "Movie (2010).Extended.de.srt", "Movie (2010)x.srt",
          "Movie (2010).en.txt", "Other.srt", "Show - 1.mkv", "Show - 10.mkv", "Show - 1.en.srt",
          "Show - 10.en.srt", "Show - 1.10.vtt", "Show - 1.2.vtt"})
      test::write_file(dir / name, "1\n");
  }

  // Keeps the order of the list, so comparing the result checks the sorting as well as the choice
  // of files.
  std::vector<std::string> names(const std::vector<SidecarSubtitle>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(path_to_utf8(f.path.filename()));
    return out;
  }

  test::TempDir dir{"sidecars"};
};

TEST_F(SidecarFilesTest, EachVideoGetsTheFilesNamedAfterItInNaturalOrder) {
  const auto movie = find_sidecar_subtitles(dir / "Movie (2010).mkv");
  // Case counts neither for the match nor for the order: "movie (2010).ES.ass" is found and stands
  // between "eng" and "fr". The untagged file comes last because its "srt" is compared with the
  // others' language tags.
  EXPECT_EQ(names(movie),
            (std::vector<std::string>{"Movie (2010).en.srt", "Movie (2010).eng.sdh.srt",
                                      "movie (2010).ES.ass", "Movie (2010).fr.forced.srt",
                                      "Movie (2010).srt"}));
  struct Expected {
    const char* language;
    const char* title;
    const char* format;
    bool forced, hearing_impaired;
  };
  // Rows run parallel to the sorted list above. "en" and "eng" both become "eng", "ES" becomes
  // "spa", and a name without a tag gives "und" with an empty title. The forced and sdh words set
  // flags and leave the title alone.
  const Expected expected[] = {{"eng", "English", "srt", false, false},
                               {"eng", "English", "srt", false, true},
                               {"spa", "Spanish", "ass", false, false},
                               {"fra", "French", "srt", true, false},
                               {"und", "", "srt", false, false}};
  // Must stop the test on a mismatch, since the loop indexes expected by movie's size.
  ASSERT_EQ(movie.size(), std::size(expected));
  for (size_t i = 0; i < movie.size(); ++i) {
    SCOPED_TRACE(names(movie)[i]);
    EXPECT_EQ(movie[i].language, expected[i].language);
    EXPECT_EQ(movie[i].title, expected[i].title);
    EXPECT_EQ(movie[i].format, expected[i].format);
    EXPECT_EQ(movie[i].forced, expected[i].forced);
    EXPECT_EQ(movie[i].hearing_impaired, expected[i].hearing_impaired);
  }
  // The longer-named video owns its files; episodes never share.
  EXPECT_EQ(names(find_sidecar_subtitles(dir / "Movie (2010).Extended.mkv")),
            std::vector<std::string>{"Movie (2010).Extended.de.srt"});
  // Runs of digits compare as numbers, so 2 comes before 10, and digits come before letters.
  EXPECT_EQ(names(find_sidecar_subtitles(dir / "Show - 1.mkv")),
            (std::vector<std::string>{"Show - 1.2.vtt", "Show - 1.10.vtt", "Show - 1.en.srt"}));
  EXPECT_EQ(names(find_sidecar_subtitles(dir / "Show - 10.mkv")),
            std::vector<std::string>{"Show - 10.en.srt"});
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(find_sidecar_subtitles(dir / "missing folder" / "x.mkv").empty());
}

TEST_F(SidecarFilesTest, TheManualFileComesFirstUnlessItIsAnotherVideosFile) {
  test::write_file(dir / "english subs.srt", "1\n");
  json plan = {{"subtitle_mode", "embed"},
               {"manual_subtitle_file", path_to_utf8(dir / "english subs.srt")}};
  const fs::path episode = dir / "Show - 1.mkv";
  std::vector<SidecarSubtitle> files = planned_subtitle_files(episode, EncodePlan::from_json(plan));
  EXPECT_EQ(names(files), (std::vector<std::string>{"english subs.srt", "Show - 1.2.vtt",
                                                    "Show - 1.10.vtt", "Show - 1.en.srt"}));
  // The language comes from the plain word "english" in the name; there is no dotted tag to read.
  EXPECT_EQ(files.front().language, "eng");

  // One of the source's own files as the manual file is not listed twice.
  plan["manual_subtitle_file"] = path_to_utf8(dir / "Show - 1.en.srt");
  EXPECT_EQ(names(planned_subtitle_files(episode, EncodePlan::from_json(plan))),
            (std::vector<std::string>{"Show - 1.en.srt", "Show - 1.2.vtt", "Show - 1.10.vtt"}));
  // Another episode's file is not used for this one, but for its own.
  plan["manual_subtitle_file"] = path_to_utf8(dir / "Show - 10.en.srt");
  // The three are the episode's own files; the manual file is dropped because "Show - 10.mkv"
  // claims it.
  EXPECT_EQ(names(planned_subtitle_files(episode, EncodePlan::from_json(plan))).size(), 3u);
  EXPECT_FALSE(manual_subtitle_for(episode, plan["manual_subtitle_file"].get<std::string>()));
  // The match goes by the name without its extension: neither the folder nor ".mp4" in place of
  // ".mkv" matters.
  EXPECT_TRUE(manual_subtitle_for(dir / "elsewhere" / "Show - 10.mp4",
                                  plan["manual_subtitle_file"].get<std::string>()));

  // "burn" takes the first file only; other modes and audio-only encodes take none.
  plan["manual_subtitle_file"] = path_to_utf8(dir / "english subs.srt");
  plan["subtitle_mode"] = "burn";
  EXPECT_EQ(names(planned_subtitle_files(episode, EncodePlan::from_json(plan))),
            std::vector<std::string>{"english subs.srt"});
  // This file was never written. A missing manual file is passed over, and the burn takes the
  // first of the episode's own files.
  plan["manual_subtitle_file"] = path_to_utf8(dir / "gone.srt");
  EXPECT_EQ(names(planned_subtitle_files(episode, EncodePlan::from_json(plan))),
            std::vector<std::string>{"Show - 1.2.vtt"});
  // The mode is still "burn" here, so audio_only alone empties the list.
  plan["audio_only"] = true;
  EXPECT_TRUE(planned_subtitle_files(episode, EncodePlan::from_json(plan)).empty());
  EXPECT_TRUE(
      planned_subtitle_files(episode, EncodePlan::from_json(json{{"subtitle_mode", "none"}}))
          .empty());
}

TEST(SubtitleRetimingTest, CuesMoveToTheTrimmedTimeLine) {
  const std::string srt =
      "1\r\n00:00:00,500 --> 00:00:01,500\r\nbefore and across the start\r\n\r\n"
      "2\n00:00:02,000 --> 00:00:03,250\nfull\nsecond line\n\n"
      "3\n00:00:04,000 --> 00:00:06,000\nacross the end\n\n"
      "4\n00:01:00,000 --> 00:01:01,000\nafter the end\n\n"
      "5\n00:00:00,100 --> 00:00:00,900\nbefore the start\n";
  RetimedSubtitle moved = retime_subtitle_text(srt, "srt", 1.0, 5.0);
  // The range 1.0 to 5.0 clips cue 1 (0.5-1.5) to 1.0-1.5 and moves it to 0-0.5; cue 3 (4-6) ends
  // at 5 and becomes 3-4. Cues 4 and 5 lie wholly outside and go. The CRLF line ends of cue 1 come
  // out as LF.
  EXPECT_EQ(moved.cues, 3);
  EXPECT_TRUE(moved.changed);
  EXPECT_EQ(moved.text,
            "1\n00:00:00,000 --> 00:00:00,500\nbefore and across the start\n\n"
            "2\n00:00:01,000 --> 00:00:02,250\nfull\nsecond line\n\n"
            "3\n00:00:03,000 --> 00:00:04,000\nacross the end\n");

  // Cues inside the range are not a change (the file can be read as it is).
  EXPECT_FALSE(retime_subtitle_text(srt, "srt", 0.0, 70.0).changed);
  // With no shift at the start, the cut of cue 4 (60-61) at 60.5 is what counts as the change.
  EXPECT_TRUE(retime_subtitle_text(srt, "srt", 0.0, 60.5).changed);

  // WebVTT: the header stays, hours may be left out, cue settings are kept; no end: to the end.
  moved = retime_subtitle_text(
      "WEBVTT\n\nintro\n00:01.000 --> 00:02.500 align:start\nhi\n\n01:00:00.000 --> "
      "01:00:01.000\nlate\n",
      "vtt", 1.5, 0.0);
  // An end of 0.0 means no end. The first cue, 1.0-2.5, starts before 1.5 and is clipped to 0-1.0;
  // the late one loses 1.5 s and drops below the hour. Times are written with hours even where the
  // input had none.
  EXPECT_EQ(moved.cues, 2);
  EXPECT_EQ(moved.text,
            "WEBVTT\n\nintro\n00:00:00.000 --> 00:00:01.000 align:start\nhi\n\n"
            "00:59:58.500 --> 00:59:59.500\nlate\n");

  // ASS: dialogue lines move or go; styles and comments stay.
  moved = retime_subtitle_text(
      "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
      "Dialogue: 0,0:00:02.50,0:00:04.00,Default,,0,0,0,,Hello, world\n"
      "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,gone\n"
      "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,kept\n",
      "ass", 2.0, 0.0);
  // Only the surviving dialogue line counts: 2.5-4.0 becomes 0.5-2.0. The comma in "Hello, world"
  // must not be taken for a field separator.
  EXPECT_EQ(moved.cues, 1);
  EXPECT_EQ(moved.text,
            "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
            "Dialogue: 0,0:00:00.50,0:00:02.00,Default,,0,0,0,,Hello, world\n"
            "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,kept\n");
}

TEST(SubtitleTrackArgsTest, InputsMapsLanguagesAndDispositions) {
  SidecarSubtitle english{"/s/a.en.srt", "srt", "eng", "English", false, false};
  SidecarSubtitle french{"/s/a.fr.forced.sdh.vtt", "vtt", "fra", "French", true, true};
  SidecarSubtitle unknown{"/s/a.srt", "srt", "und", "", false, false};
  // The 1 is the ffmpeg input number of the first file and the 2 is the number of subtitle tracks
  // already in the output. Inputs therefore run from 1 to 3 while the output tracks run from s:2
  // to s:4.
  const SubtitleTrackArgs mkv = subtitle_track_args({english, french, unknown}, 1, 2, "mkv");
  EXPECT_EQ(mkv.inputs,
            (Args{"-i", "/s/a.en.srt", "-i", "/s/a.fr.forced.sdh.vtt", "-i", "/s/a.srt"}));
  EXPECT_EQ(mkv.maps, (Args{"-map", "1:0", "-map", "2:0", "-map", "3:0"}));
  // An empty title and unset flags add no option, so the unknown track gets its language alone.
  EXPECT_EQ(mkv.options, (Args{"-metadata:s:s:2", "language=eng", "-metadata:s:s:2",
                               "title=English", "-c:s:3", "srt", "-metadata:s:s:3", "language=fra",
                               "-metadata:s:s:3", "title=French", "-disposition:s:3",
                               "forced+hearing_impaired", "-metadata:s:s:4", "language=und"}));
  // Only Matroska turns WebVTT into SubRip; the other containers convert every track anyway.
  EXPECT_EQ(subtitle_track_args({french}, 2, 0, "mp4").options,
            (Args{"-metadata:s:s:0", "language=fra", "-metadata:s:s:0", "title=French",
                  "-disposition:s:0", "forced+hearing_impaired"}));

  EXPECT_EQ(text_subtitle_codec_for("mp4"), "mov_text");
  EXPECT_EQ(text_subtitle_codec_for("mov"), "mov_text");
  EXPECT_EQ(text_subtitle_codec_for("webm"), "webvtt");
  EXPECT_EQ(text_subtitle_codec_for("mkv"), "copy");
  // No value means the container takes no text subtitles, which differs from "copy", where the
  // tracks go in unconverted.
  EXPECT_EQ(text_subtitle_codec_for("avi"), std::nullopt);
  EXPECT_EQ(text_subtitle_codec_for("flv"), std::nullopt);
}

TEST(BurnFilterTest, ThePathCannotChangeTheGraph) {
  EXPECT_EQ(filtergraph_quoted("/a/b.srt"), "\\'/a/b.srt\\'");
  // ffmpeg unescapes twice, first the graph and then the filter's options. The first pass leaves
  // '/x/it'\''s [1];a,b:c\d.srt', where the quotes protect the colon and the backslash, and the
  // apostrophe is written by closing the quotes, escaping it and opening them again.
  EXPECT_EQ(filtergraph_quoted("/x/it's [1];a,b:c\\d.srt"),
            "\\'/x/it\\'\\\\\\'\\'s \\[1\\]\\;a\\,b:c\\\\d.srt\\'");
  EXPECT_EQ(burn_subtitles_filter({"/a/b.srt", std::nullopt}, 0),
            "subtitles=filename=\\'/a/b.srt\\'");
  // A trimmed encode counts from 0 while the cues keep the source's times. The first setpts adds
  // 12.5 s so that the frame at 0 gets the text of 12.5 s, and the second restores the output's
  // times. With a start of 0, as above, both are left out. si counts subtitle tracks from 0, so 1
  // is the second.
  EXPECT_EQ(burn_subtitles_filter({"/m/film.mkv", 1}, 12.5),
            "setpts=PTS+12.500/TB,subtitles=filename=\\'/m/film.mkv\\':si=1,setpts=PTS-12.500/TB");
}

}  // namespace
}  // namespace trevana
