/*
 * Checks the plain-text details report of a queue item against exact expected lines. Each test
 * builds a Details, gets a QueueItem that joins a source record with a plan, and passes it to
 * report(), which also hands over the live settings. The text is then cut into lines or titled
 * sections, and those are compared as strings. Items come either from sample media that is really
 * probed, or from JSON written by hand when a test needs exact or absent values. Settings stay
 * changeable until report() is called, and some tests use that to show whether the plan or the
 * live value decides.
 */
#include "views/details_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "engine/media_probe.h"
#include "engine/plan.h"
#include "engine/settings.h"
#include "policy/quality_plan.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

// Empty lines inside the text are kept, which section() relies on to find the end of a section:
// "a\n\nb" gives "a", "" and "b". A final newline adds no extra line, so a check for one has to
// look at the text itself.
Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of one section, from its title to the empty line after it.
Lines section(const std::string& text, const std::string& title) {
  const Lines all = lines_of(text);
  Lines out;
  bool inside = false;
  for (const std::string& line : all) {
    // The title only has to start the line, so "Source audio tracks" finds "Source audio tracks
    // (2):", while "Audio:" cannot match in the middle of another line. A title that is not there
    // gives an empty result, not an error, so a caller that indexes the lines has to check the
    // size first.
    if (!inside && line.rfind(title, 0) == 0) inside = true;
    if (!inside) continue;
    if (line.empty()) break;
    out.push_back(line);
  }
  return out;
}

// The whole line has to be equal, with its indent and the padding before the equals sign. A change
// to the report's column layout therefore breaks these checks even when the values stay right.
bool has_line(const Lines& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Used for failure messages, so that a failed check shows the section it searched.
std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Queue items as the window makes them: the source's quick record and a plan of the settings.
struct Details {
  // The order of these members matters: ui takes the address of host, logs takes ui and host, and
  // prober takes logs. Members are built in the order they are declared and destroyed in reverse,
  // so each one has to stay below those it is given.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  MediaProber prober{logs, test::ffprobe_path()};
  Settings settings{OsKind::Linux};

  // Probes the source for its record, so the file has to exist. The plan starts as a full snapshot
  // of the settings as they are at this call, and the changes are then laid over it key by key. A
  // key that is not in plan_changes keeps its snapshot value, and a nested value is replaced
  // whole, not merged.
  QueueItem item(const std::filesystem::path& source, json plan_changes = json::object()) {
    QueueItem item;
    item.id = 1;
    item.src_path = source.string();
    item.src_info = QuickRecord::from_json(prober.quick_probe(source));
    json plan = snapshot_plan(settings);
    for (auto& [key, value] : plan_changes.items()) plan[key] = value;
    item.plan = ItemPlan::from_json(plan);
    return item;
  }
  std::string report(const QueueItem& item) { return format_details_text(item, settings); }
};

TEST(DetailsReport, SdrSourceWithTwoAudioTracksAndSubtitles) {
  Details d;
  QueueItem item = d.item(test::media::subtitles_chapters_mkv(), {{"quality_preset", "Balanced"},
                                                                  {"encoder", "libx265"},
                                                                  {"preset", "fast"},
                                                                  {"output_format", "mp4"},
                                                                  {"audio_policy", "Compatible"},
                                                                  {"volume", 1.5},
                                                                  {"normalize_audio", true}});
  // These three belong to the item and not to its plan, so they are set after item() has built it.
  // The Status section is compared whole below, which fixes the order of its lines too.
  item.status = ItemStatus::Failed;
  item.attempts = 2;
  item.last_error = "Encode failed";
  const std::string text = d.report(item);
  ASSERT_FALSE(text.empty());
  // Tested on the raw text, because lines_of() gives the same lines with or without a final
  // newline.
  EXPECT_NE(text.back(), '\n');

  EXPECT_EQ(section(text, "Status:"), (Lines{"Status:", "  status     = failed", "  attempts   = 2",
                                             "  last_error = Encode failed"}));
  const Lines input = section(text, "Input:");
  EXPECT_TRUE(has_line(input, "  codec      = h264")) << joined(input);
  EXPECT_TRUE(has_line(input, "  resolution = 320x240")) << joined(input);
  EXPECT_TRUE(has_line(input, "  frame rate = 25.0 fps")) << joined(input);
  EXPECT_TRUE(has_line(input, "  sampling   = 420, 8-bit")) << joined(input);
  EXPECT_TRUE(has_line(input, "  HDR        = SDR")) << joined(input);
  EXPECT_TRUE(has_line(input, "  chapters   = yes")) << joined(input);

  const Lines audio = section(text, "Source audio tracks");
  // The title and two tracks make three lines. This is an ASSERT because the checks below index up
  // to audio[2] and must not run on a shorter section.
  ASSERT_EQ(audio.size(), 3u) << joined(audio);
  EXPECT_EQ(audio[0], "Source audio tracks (2):");
  // Matroska keeps no bitrate per track.
  EXPECT_EQ(audio[1], "  1. AAC | 1ch mono | 48000 Hz | bitrate unknown | eng | default");
  // Only the start and the language are compared for the second track, which leaves the fields
  // between and after them free.
  EXPECT_EQ(audio[2].rfind("  2. AAC | 6ch 5.1", 0), 0u) << audio[2];
  EXPECT_NE(audio[2].find(" | ger"), std::string::npos) << audio[2];

  const Lines subtitles = section(text, "Source subtitle tracks");
  ASSERT_EQ(subtitles.size(), 3u) << joined(subtitles);
  EXPECT_EQ(subtitles[0], "Source subtitle tracks (2):");
  EXPECT_EQ(subtitles[1].rfind("  1. SUBRIP | eng", 0), 0u) << subtitles[1];

  // "Balanced" is resolved for the source's own size, with bitrate control.
  const QualityPlan plan = *compute_quality_plan(item.src_info.probe_record(), "Balanced",
                                                 "Original", true, "libx265", "fast");
  const Lines output = section(text, "Output:");
  EXPECT_TRUE(has_line(output, "  encoder    = libx265")) << joined(output);
  EXPECT_TRUE(has_line(output, "  quality    = Balanced (resolved per source)"));
  EXPECT_TRUE(has_line(output, "  speed      = fast (1.10× bitrate efficiency adjustment)"))
      << joined(output);
  EXPECT_TRUE(has_line(output, "  resolution = 320x240 (source)"));
  EXPECT_TRUE(has_line(output, "  color      = SDR, 8-bit 420 (preserved)")) << joined(output);
  EXPECT_TRUE(has_line(output, "  CRF        = n/a (bitrate control)"));
  // The source runs at 25 fps, yet this line speaks of 30 fps: it shows matrix_bitrate, the base
  // figure of the size class. The bitrate line checked next comes from a separate field of the
  // plan.
  EXPECT_TRUE(has_line(output, "  rate basis = " + plan.resolution_class + " Balanced: " +
                                   std::to_string(plan.matrix_bitrate) + " kbps at 30 fps"))
      << joined(output);
  EXPECT_TRUE(has_line(output, "  bitrate    = " + std::to_string(plan.bitrate) + " kbps"))
      << joined(output);
  EXPECT_TRUE(has_line(output, "  bufsize    = " + std::to_string(plan.bufsize) + " kbps"));

  const Lines audio_plan = section(text, "Audio:");
  // The plan stores the policy by a short value and the report prints its label: "Compatible"
  // appears here as "Auto — Copy if Compatible".
  EXPECT_TRUE(has_line(audio_plan, "  mode       = Auto — Copy if Compatible"));
  EXPECT_TRUE(has_line(audio_plan, "  track 1    = copy AAC unchanged")) << joined(audio_plan);
  EXPECT_TRUE(has_line(audio_plan, "  normalize  = loudnorm"));
  EXPECT_TRUE(has_line(audio_plan, "  volume     = 1.5"));
  EXPECT_EQ(section(text, "Subtitles:"), (Lines{"Subtitles:", "  mode       = none"}));
  EXPECT_EQ(section(text, "Upscaling:"),
            (Lines{"Upscaling:", "  mode       = Disabled [none]", "  (disabled)"}));

  // The rules are the last section; nothing is switched on, so nothing would skip.
  const Lines all = lines_of(text);
  // Taken from the title to the very end instead of through section(), which would stop at an
  // empty line and hide whatever followed. Without the title the range is empty, and the size
  // check stops the test before rules is indexed. Seven lines are the title and six entries.
  const Lines rules(std::find(all.begin(), all.end(), "Rules:"), all.end());
  ASSERT_EQ(rules.size(), 7u) << text;
  EXPECT_EQ(rules[1], "  skip_if_hevc            = OFF");
  // A figure of the source follows the bracket, so only the fixed start is compared.
  EXPECT_EQ(rules[2].rfind("  skip_if_low_bitrate     = OFF  [src ≈ ", 0), 0u) << rules[2];
  EXPECT_EQ(rules[4], "  uses_upscaling          = False  (mode=none)");
  EXPECT_EQ(rules[5], "  combined_would_skip     = False");
  EXPECT_EQ(rules[6], "  actually_skipped        = False");
}

TEST(DetailsReport, Hdr10SourceKeepsItsSignallingAndH264BecomesHevc) {
  Details d;
  // The source is already HEVC and skip_if_hevc is on, so the rules at the end of the report have
  // to show a match. The chosen encoder is an H.264 one on purpose, as the 10-bit source has to
  // move it to libx265.
  const QueueItem item = d.item(test::media::hdr10_hevc(), {{"quality_preset", "Custom"},
                                                            {"encoder", "libx264"},
                                                            {"video_rate_mode", "Auto"},
                                                            {"auto_crf", true},
                                                            {"skip_if_hevc", true}});
  const std::string text = d.report(item);
  const Lines input = section(text, "Input:");
  EXPECT_TRUE(has_line(input, "  HDR        = HDR10")) << joined(input);
  EXPECT_TRUE(has_line(input, "  primaries  = bt2020")) << joined(input);
  EXPECT_TRUE(has_line(input, "  transfer   = smpte2084"));
  EXPECT_TRUE(has_line(input, "  sampling   = 420, 10-bit"));
  // Luminances arrive as fractions of 10000.
  EXPECT_TRUE(has_line(input, "  mastering  = min 0.0001 / max 1000 cd/m²")) << joined(input);
  EXPECT_TRUE(has_line(input, "  light level= MaxCLL 1000 / MaxFALL 400 cd/m²")) << joined(input);

  const Lines output = section(text, "Output:");
  EXPECT_TRUE(has_line(output, "  encoder    = libx265")) << joined(output);
  EXPECT_TRUE(has_line(output, "  color      = HDR10, 10-bit 420 (preserved)")) << joined(output);
  EXPECT_TRUE(has_line(output, "  transfer   = smpte2084 (preserved)"));
  // No named quality preset and an automatic rate mode: CRF of the size, automatic.
  EXPECT_TRUE(has_line(output, "  speed      = fast (1.00× bitrate efficiency adjustment)"))
      << joined(output);
  // has_line() needs the complete line, and the text after the bracket is not fixed here, so the
  // lines are searched by their start.
  bool crf_auto = false;
  for (const auto& line : output)
    crf_auto = crf_auto || line.rfind("  CRF        = auto (", 0) == 0;
  EXPECT_TRUE(crf_auto) << joined(output);

  const Lines all = lines_of(text);
  EXPECT_TRUE(has_line(all, "  skip_if_hevc            = ON (matched)"));
  EXPECT_TRUE(has_line(all, "  combined_would_skip     = True"));
}

// The report names the encoder the job will use: a source that needs 10 bits moves H.264 to its
// HEVC sibling, and one above 10 bits goes to libx265 at "slow", whatever was chosen.
TEST(DetailsReport, EncoderFollowsTheJobForDeepColourAndForcedTenBit) {
  struct Case {
    const char* name;
    int bit_depth;
    json plan;
    const char* encoder;
    const char* speed;
  };
  // The two 12-bit cases differ in what was chosen: NVENC H.264 has to be replaced, and its P4
  // speed gives way to slow, while libx265 can do the job already and keeps fast. A move to the
  // sibling encoder, h264_qsv to hevc_qsv, keeps the chosen speed as well.
  const Case cases[] = {
      {"12-bit source on NVENC H.264",
       12,
       {{"encoder", "h264_nvenc"}, {"preset", "P4"}},
       "libx265",
       "slow"},
      {"12-bit source on libx265 keeps its speed",
       12,
       {{"encoder", "libx265"}, {"preset", "fast"}},
       "libx265",
       "fast"},
      {"forced 10-bit moves H.264 to its sibling",
       8,
       {{"encoder", "h264_qsv"}, {"preset", "medium"}, {"force_10bit", true}},
       "hevc_qsv",
       "medium"},
      {"8-bit source keeps H.264",
       8,
       {{"encoder", "libx264"}, {"preset", "fast"}},
       "libx264",
       "fast"},
  };
  Details d;
  for (const Case& c : cases) {
    json plan = c.plan;
    plan["quality_preset"] = "Custom";
    QueueItem item = d.item(test::media::sdr_h264_aac(), plan);
    // The probed record goes through JSON so that one field can be replaced. One sample file can
    // then stand for sources of 8 and 12 bits, with the rest of its record as probed.
    json record = item.src_info.to_json();
    record["bit_depth"] = c.bit_depth;
    item.src_info = QuickRecord::from_json(record);
    const Lines output = section(d.report(item), "Output:");
    EXPECT_TRUE(has_line(output, std::string("  encoder    = ") + c.encoder)) << c.name << "\n"
                                                                              << joined(output);
    // The bracket after the speed ends the word, so an expected "slow" would not accept "slower".
    // The adjustment figure inside the bracket is left free.
    bool speed = false;
    for (const auto& line : output)
      speed = speed || line.rfind(std::string("  speed      = ") + c.speed + " (", 0) == 0;
    EXPECT_TRUE(speed) << c.name << "\n" << joined(output);
  }
}

TEST(DetailsReport, RotationExpansionAndOrientedResolution) {
  Details d;
  const QueueItem item = d.item(test::media::rotated_h264(), {{"resolution", "1280x720"},
                                                              {"orientation", "Portrait"},
                                                              {"sdr_to_hdr10", true},
                                                              {"preserve_aspect_ratio", false}});
  const std::string text = d.report(item);
  const Lines input = section(text, "Input:");
  EXPECT_TRUE(has_line(input, "  rotation   = 90°")) << joined(input);
  const Lines output = section(text, "Output:");
  // Portrait turns the chosen 1280x720 into 720x1280. With preserve_aspect_ratio off the size is
  // taken as it stands, which the note in brackets tells the reader.
  EXPECT_TRUE(has_line(output, "  resolution = 720x1280 (exact; aspect ratio may change)"))
      << joined(output);
  EXPECT_TRUE(has_line(output, "  orientation= Portrait"));
  EXPECT_TRUE(has_line(
      output, "  color      = HDR10, BT.2020/PQ, 10-bit 420 (inverse tone mapped from SDR)"))
      << joined(output);
  EXPECT_TRUE(has_line(output,
                       "  source kept= SDR source is upgraded only; HDR sources bypass this "
                       "conversion"));
  EXPECT_TRUE(has_line(output, "  SDR→HDR10  = on for SDR sources"));
}

TEST(DetailsReport, AudioOnlyPlanLeavesVideoAndUpscalingAlone) {
  Details d;
  d.settings.at("upscale_mode").set(std::string("ffmpeg_enhanced"));  // a live value to ignore
  // The snapshot inside item() picks up the live ffmpeg_enhanced, and the change to "ai" then
  // replaces it in the plan. Neither may show in the report: audio_only outranks both, so
  // upscaling reads as bypassed and the rules name mode=none.
  const QueueItem item = d.item(test::media::sdr_h264_aac(), {{"audio_only", true},
                                                              {"audio_policy", "Compact"},
                                                              {"upscale_mode", "ai"},
                                                              {"remove_audio", false}});
  const std::string text = d.report(item);
  EXPECT_EQ(
      section(text, "Output:"),
      (Lines{"Output:", "  format     = mp4 (same as source)",
             "  video      = stream copy (unchanged)", "  other      = stream copy (unchanged)",
             "  mode       = audio only", "  GPU decode = off (not needed)",
             "  resolution = unchanged", "  orientation= unchanged", "  framerate  = unchanged",
             "  video rate = unchanged", "  file dates = the source's"}));
  const Lines audio = section(text, "Audio:");
  EXPECT_TRUE(has_line(audio, "  mode       = Compress Audio")) << joined(audio);
  EXPECT_TRUE(has_line(audio, "  only audio streams will be encoded"));
  EXPECT_TRUE(has_line(audio, "  track 1    = encode AAC at 128 kbps")) << joined(audio);
  EXPECT_EQ(section(text, "Subtitles:"),
            (Lines{"Subtitles:", "  mode       = stream copy (unchanged)"}));
  const Lines upscaling = section(text, "Upscaling:");
  ASSERT_FALSE(upscaling.empty());
  EXPECT_EQ(upscaling[1], "  mode       = bypassed (video unchanged)");
  EXPECT_TRUE(has_line(lines_of(text), "  uses_upscaling          = False  (mode=none)"));
  // Searched in the raw text, so a colour line in another section would be caught too.
  EXPECT_EQ(text.find("  color      ="), std::string::npos);
}

TEST(DetailsReport, AudioOnlyTracksAreJudgedAgainstTheSourceContainer) {
  Details d;
  QueueItem item;
  item.src_path = "/media/film.mkv";
  item.src_info = QuickRecord::from_json(
      json{{"audio_streams", json::array({{{"codec_name", "ac3"}, {"channels", 6}}})}});
  // The plan names mp4, which takes no AC-3; the audio-only encode keeps the Matroska file.
  item.plan = ItemPlan::from_json(
      json{{"audio_only", true}, {"audio_policy", "Compatible"}, {"output_format", "mp4"}});
  EXPECT_TRUE(has_line(lines_of(d.report(item)), "  track 1    = copy AC3 unchanged"));
  // Only audio_only differs from the plan before. With the video encoded as well, the result is an
  // mp4, so the same AC-3 track turns from a copy into an AAC encode.
  item.plan = ItemPlan::from_json(
      json{{"audio_only", false}, {"audio_policy", "Compatible"}, {"output_format", "mp4"}});
  EXPECT_TRUE(has_line(lines_of(d.report(item)), "  track 1    = encode AAC at 384 kbps"));
}

// The subtitle files an item will embed or burn, read from the source's folder (no record needed).
TEST(DetailsReport, NamesTheSubtitleFilesAnItemWillEmbedOrBurn) {
  Details d;
  test::TempDir dir;
  // ep10.en.srt begins with "ep1" but belongs to another episode, so matching by the start of the
  // name alone would wrongly list it. The files hold a single letter, so the language and the
  // forced mark can only come from their names.
  for (const char* name : {"ep1.mkv", "ep1.fr.forced.srt", "ep1.en.srt", "ep10.en.srt"})
    test::write_file(dir / name, "x");
  QueueItem item;
  item.src_path = (dir / "ep1.mkv").string();
  item.plan = ItemPlan::from_json(json{{"subtitle_mode", "embed"}});
  EXPECT_EQ(section(d.report(item), "Subtitles:"),
            (Lines{"Subtitles:", "  mode       = embed", "  embed      = ep1.en.srt (eng)",
                   "  embed      = ep1.fr.forced.srt (fra, forced)"}));
  // Embedding lists both matching files, but burning names just one, here the English file without
  // the forced mark.
  item.plan = ItemPlan::from_json(json{{"subtitle_mode", "burn"}});
  EXPECT_EQ(section(d.report(item), "Subtitles:"),
            (Lines{"Subtitles:", "  mode       = burn", "  burn       = ep1.en.srt (eng)"}));
  // The folder still holds subtitles for other episodes, and none of them may be offered for ep2.
  // The plan is still the burn plan set above.
  item.src_path = (dir / "ep2.mkv").string();
  EXPECT_EQ(
      section(d.report(item), "Subtitles:"),
      (Lines{"Subtitles:", "  mode       = burn", "  files      = none found beside the source"}));
}

TEST(DetailsReport, AiPlanNamesTheModelThePipelineRuns) {
  Details d;
  struct Case {
    const char* model;
    const char* profile;
    const Lines expected;
  };
  // The scale and the name in brackets follow the model that runs, not the text that was typed. In
  // the last case the text ends in x2, yet the report shows 4x because the default model takes
  // over. The prefilter line changes with the profile.
  const Case cases[] = {
      {"AnimeVideo v3 (3×)",
       "fast (A)",
       {"  engine     = RealESRGAN", "  scale      = 3x", "  profile    = fast (A)",
        "  model      = AnimeVideo v3 (3×) (realesr-animevideov3-x3)", "  prefilter  = none"}},
      // The control's initial text is the engine's own model name.
      {"realesrgan-x4plus",
       "max quality (C)",
       {"  engine     = RealESRGAN", "  scale      = 4x", "  profile    = max quality (C)",
        "  model      = realesrgan-x4plus (realesrgan-x4plus)", "  prefilter  = hqdn3d + deblock"}},
      // Any other text runs the default model, and the report says so.
      {"realesr-animevideov3-x2",
       "balanced (B)",
       {"  engine     = RealESRGAN", "  scale      = 4x", "  profile    = balanced (B)",
        "  model      = RealESRGAN x4plus (4×) (realesrgan-x4plus)",
        "  prefilter  = unsharp + deband"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const QueueItem item = d.item(
        test::media::sdr_h264_aac(),
        {{"upscale_mode", "ai"}, {"upscale_ai_model", c.model}, {"upscale_ai_profile", c.profile}});
    const std::string text = d.report(item);
    // The title and mode are the same for all the cases, so they are added here and the table
    // holds only the lines that differ. The section is compared whole, so an extra or moved line
    // fails.
    Lines expected = {"Upscaling:", "  mode       = AI upscaling [ai]"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(section(text, "Upscaling:"), expected);
    EXPECT_TRUE(has_line(lines_of(text), "  uses_upscaling          = True  (mode=ai)"));
  }
}

// An odd-sized phone clip: the size the encoder gets, and what it keeps of the recording.
TEST(DetailsReport, TheOutputNamesAnEvenSizeAndTheKeptDatesAndPlace) {
  Details d;
  QueueItem item;
  item.id = 3;
  item.src_path = "/phone/IMG_0001.MOV";
  item.src_info = QuickRecord::from_json(json{{"width", 1279},
                                              {"height", 719},
                                              {"display_width", 1279},
                                              {"display_height", 719},
                                              {"pix_fmt", "yuv422p"},
                                              {"recording_tags",
                                               {{"recorded", "2021-07-04T15:30:00.000000Z"},
                                                {"place", "+48.8584+002.2945+035.000/"},
                                                {"make", "Apple"},
                                                {"model", "iPhone 12"}}}});
  struct Case {
    json plan;
    std::string resolution;
  };
  // 4:2:0 needs both sides even, so 1279x719 becomes 1278x718; 4:2:2 needs only an even width, so
  // 719 stays. The rounding comes after the upscale: 3 times 1279x719 is 3837x2157, cut to
  // 3836x2156, whereas rounding first would give 3834x2154. Twice the source is 2558x1438, already
  // even, so that line carries no note about it.
  const Case cases[] = {
      {{{"encoder", "libx265"}}, "1278x718 (source 1279x719, made even for 4:2:0 libx265)"},
      {{{"encoder", "libx264"}},
       "1278x719 (source 1279x719, made even in width for 4:2:2 libx264)"},
      {{{"encoder", "libx265"},
        {"upscale_mode", "ai"},
        {"upscale_ai_model", "AnimeVideo v3 (3\xC3\x97)"}},
       "3836x2156 (3× AI upscale of the source 3837x2157, made even for 4:2:0 libx265)"},
      {{{"encoder", "libx265"},
        {"upscale_mode", "ai"},
        {"upscale_ai_model", "AnimeVideo v3 (2\xC3\x97)"}},
       "2558x1438 (2× AI upscale of the source)"},
  };
  for (const Case& c : cases) {
    // The plan is built afresh for each case, so the upscale keys of one case cannot leak into the
    // next. The overlay of Details::item() is repeated here because this source path has no file
    // to probe.
    json plan = snapshot_plan(d.settings);
    for (auto& [key, value] : c.plan.items()) plan[key] = value;
    item.plan = ItemPlan::from_json(plan);
    const Lines output = section(d.report(item), "Output:");
    EXPECT_TRUE(has_line(output, "  resolution = " + c.resolution)) << joined(output);
    // The recorded time loses its fraction and its Z is written out, so 15:30:00.000000Z prints as
    // 15:30:00 UTC. The place is printed as it was recorded, and make and model are joined into
    // one device name.
    EXPECT_TRUE(has_line(output,
                         "  kept tags  = recording date 2021-07-04 15:30:00 UTC, place "
                         "+48.8584+002.2945+035.000/, device Apple iPhone 12"))
        << joined(output);
    EXPECT_TRUE(has_line(output, "  file dates = the source's")) << joined(output);
  }
}

TEST(DetailsReport, AnItemWithoutARecordStillGivesAWholeReport) {
  Details d;
  QueueItem item;
  item.id = 7;
  item.src_path = "/media/missing.mkv";
  item.status = ItemStatus::Skipped;
  item.output_path = "/out/missing.mp4";
  // A plan of an older version: only a few keys; the others (the speed, the upscale switches) come
  // from the live settings, as they do for the encode.
  item.plan =
      ItemPlan::from_json(json{{"quality_preset", "Custom"}, {"upscale_mode", "ffmpeg_basic"}});
  // Neither key is in the plan, so the report has to read both from the live settings, even though
  // they are set after the plan was made. They show up below as the sharpen line and as a rule
  // that is ON.
  d.settings.at("upscale_sharpen").set(true);
  d.settings.at("skip_if_same_resolution").set(true);
  const std::string text = d.report(item);
  const Lines all = lines_of(text);
  EXPECT_TRUE(has_line(all, "  last_error = (none)"));
  EXPECT_TRUE(has_line(all, "  output     = /out/missing.mp4"));
  EXPECT_TRUE(has_line(all, "  codec      = ?"));
  EXPECT_TRUE(has_line(all, "  pixel fmt  = ?"));
  EXPECT_TRUE(has_line(all, "  primaries  = unspecified"));
  EXPECT_TRUE(has_line(all, "  chapters   = no"));
  EXPECT_TRUE(has_line(all, "Source audio tracks (0):"));
  EXPECT_TRUE(has_line(all, "  (none)"));
  EXPECT_TRUE(has_line(all, "  resolution = ?x? (source)")) << text;
  EXPECT_TRUE(has_line(all, "  speed      = fast (1.00× bitrate efficiency adjustment)")) << text;
  EXPECT_TRUE(has_line(all, "  mode       = FFmpeg (basic) [ffmpeg_basic]"));
  EXPECT_TRUE(has_line(all, "  sharpen    = True"));
  // Compared as a whole line: without a record there is no source bitrate, so the bracket with the
  // source figure that follows OFF in the first test has to be absent.
  EXPECT_TRUE(has_line(all, "  skip_if_low_bitrate     = OFF")) << text;
  EXPECT_TRUE(has_line(all, "  skip_if_same_resolution = ON (not matched)"));
  EXPECT_TRUE(has_line(all, "  combined_would_skip     = False"));
  // The rules and the outcome are reported apart. No rule matches here, so combined_would_skip is
  // False, while the item's own status is Skipped and makes this one True.
  EXPECT_TRUE(has_line(all, "  actually_skipped        = True"));
}

TEST(DetailsReport, StreamDetailsFromTheRecord) {
  Details d;
  QueueItem item;
  item.src_path = "/x.mkv";
  item.plan = ItemPlan::from_json(json{{"audio_policy", "Preserve"}});
  item.src_info = QuickRecord::from_json(json{
      {"codec", "hevc"},
      {"res", "3840x2160"},
      {"dolby_vision_profile", 8},
      {"field_order", "tt"},
      {"audio_streams",
       json::array({{{"codec_name", "eac3"},
                     {"channels", 6},
                     {"sample_rate", "48000"},
                     {"bit_rate", "128000"},
                     {"tags", {{"language", "fre"}, {"title", "Director"}}},
                     {"disposition", {{"default", 1}, {"comment", 1}, {"forced", 0}}}},
                    {{"codec_name", "opus"}, {"channels", 2}, {"bit_rate", "N/A"}}})},
      {"subtitle_streams",
       json::array(
           {{{"codec_name", "ass"}, {"disposition", {{"forced", 1}, {"hearing_impaired", 1}}}}})}});
  const std::string text = d.report(item);
  const Lines all = lines_of(text);
  // The record gives only the profile, so the level and the compatibility are printed as question
  // marks instead of being left out.
  EXPECT_TRUE(has_line(all, "  Dolby Vision= profile 8, level ?, compatibility ?")) << text;
  EXPECT_TRUE(has_line(all, "  field order= tt"));
  EXPECT_TRUE(
      has_line(all, "  1. EAC3 | 6ch  | 48000 Hz | 128 kbps | fre | Director | default, comment"))
      << text;
  // The second track shows the fallbacks: no sample rate gives "? Hz", a bit rate of "N/A" gives
  // "bitrate unknown", and no language gives "und". The missing title and flags drop out together
  // with their separators. The double space after "2ch" is where a channel layout such as "mono"
  // would stand.
  EXPECT_TRUE(has_line(all, "  2. OPUS | 2ch  | ? Hz | bitrate unknown | und")) << text;
  // Flags set to 1 are listed by name after the language. A flag set to 0, like forced on the
  // first audio track, is not printed.
  EXPECT_TRUE(has_line(all, "  1. ASS | und | forced, hearing_impaired")) << text;
  EXPECT_TRUE(has_line(all, "  track 1    = copy EAC3 unchanged"));
  // The size comes from the width and height, not from the "res" text.
  EXPECT_TRUE(has_line(all, "  resolution = ?x? (source)")) << text;
}

}  // namespace
}  // namespace trevana
