/*
 * Checks how a probe record, a plan and the job's working values become the ffmpeg argument list
 * and the log lines that go with it. A test starts from JSON records, lets the fixture's inputs()
 * turn them into EncodeCommandInputs, changes single fields and passes the result to
 * build_encode_command. Mostly it then compares a slice of the list, because ffmpeg gives meaning
 * to the order: options before "-i" apply to the input, later ones to the output. The second
 * fixture builds commands the same way from real media, runs them and probes what was written.
 */
#include "engine/encode_command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/activity_log.h"
#include "app/process.h"
#include "app/ui_tasks.h"
#include "engine/command_records.h"
#include "engine/media_probe.h"
#include "engine/settings.h"
#include "support/recording_host.h"
#include "support/test_env.h"

namespace trevana {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Args = std::vector<std::string>;

const std::string FFMPEG = "/opt/trevana/ffmpeg";
const std::string SOURCE = "/media/show/ep1.mkv";
// The name ends in .mp4 even in cases for other containers: the container rules follow
// output_extension, not the written file's name.
const std::string WRITTEN = "/media/show_converted/ep1.mp4";
// HEAD copies FFMPEG, so it must be defined after it; constants in one file are initialised in
// order of definition.
const Args HEAD = {FFMPEG, "-y", "-progress", "pipe:1", "-nostats"};
// There is no separator at the end, so a test can go on with ",format=..." for a following filter
// or with ":format=..." for one more option of libplacebo itself.
const std::string EXPANSION_OPTIONS =
    "libplacebo=colorspace=bt2020nc:color_primaries=bt2020:color_trc=smpte2084:range=tv:"
    "inverse_tonemapping=1:tonemapping=mobius";

Args concat(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The part of the list between `first` (inclusive) and `last` (exclusive).
Args slice(const Args& args, const std::string& first, const std::string& last) {
  auto begin = std::find(args.begin(), args.end(), first);
  // The search for `last` starts at `first`, so an earlier occurrence does not end the slice. If
  // `last` is absent the slice runs to the end of the list, and if `first` is absent it is empty.
  auto end = std::find(begin, args.end(), last);
  return Args(begin, end);
}

// Items are compared whole, so "-c:s" does not match "-c:s:3".
bool has(const Args& args, const std::string& item) {
  return std::find(args.begin(), args.end(), item) != args.end();
}

// Looks at the first occurrence only, so it suits options given once, not "-map". The placeholder
// makes a missing option or value show up as a readable mismatch instead of a read past the end.
std::string value_after(const Args& args, const std::string& option) {
  auto it = std::find(args.begin(), args.end(), option);
  return it != args.end() && it + 1 != args.end() ? *(it + 1) : "<missing>";
}

// The fixture holds no state: each call of inputs() returns a fresh object, so what one case
// changes cannot reach the next. Fields that inputs() does not set keep the defaults of
// EncodeCommandInputs.
class EncodeCommandTest : public ::testing::Test {
 protected:
  // The job's inputs for a plan, with the working audio values of the plan's policy as the job
  // sets them for a stereo AAC first track.
  EncodeCommandInputs inputs(const ordered_json& probe, const ordered_json& plan) {
    EncodeCommandInputs in;
    in.ffmpeg = FFMPEG;
    in.source = SOURCE;
    in.probe = ProbeRecord::from_json(probe);
    in.plan = EncodePlan::from_json(plan);
    in.encoder = plan.value("encoder", "libx265");
    in.speed = plan.value("preset", "fast");
    // The plan holds the CRF as a number and the inputs hold it as text, so 21 becomes "21".
    in.crf = std::to_string(plan.value("crf", 22));
    in.audio_policy = plan.value("audio_policy", "Custom");
    // The plan's own audio_codec, "aac" in the balanced plan, is not used here. Under other
    // policies the audio values stay at their defaults, and tests that depend on them set them
    // after the call.
    if (in.audio_policy == "Compatible") {
      in.audio_codec = "copy";
      in.audio_channels = "Original";
      in.audio_bitrate = "256k";
    }
    in.written_file = WRITTEN;
    return in;
  }
};

// The one software encode compared from the first argument to the last, so a moved, added or lost
// argument fails here even if the slices in other tests still match.
TEST_F(EncodeCommandTest, DefaultSettingsOn1080pH264WithOneAacTrack) {
  const EncodeCommand command =
      build_encode_command(inputs(test::sdr_1080p_h264(), test::default_balanced_plan()));
  // No "-crf" appears, as the Custom rate mode passes bitrate, peak and buffer instead. No "-vf"
  // appears either, since the picture is neither turned nor scaled. The colour tags are given
  // twice, once for ffmpeg and once for x265, where "tv" is spelled "limited". "-c:s" is written
  // even though the probe lists no subtitle stream.
  const Args expected = concat({HEAD,
                                {"-noautorotate",
                                 "-i",
                                 SOURCE,
                                 "-map",
                                 "0:v:0?",
                                 "-map",
                                 "0:a?",
                                 "-map_metadata",
                                 "0",
                                 "-map_chapters",
                                 "0",
                                 "-c:v",
                                 "libx265",
                                 "-preset",
                                 "fast",
                                 "-b:v",
                                 "4950k",
                                 "-maxrate",
                                 "8500k",
                                 "-bufsize",
                                 "17000k",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-profile:v",
                                 "main",
                                 "-color_primaries",
                                 "bt709",
                                 "-color_trc",
                                 "bt709",
                                 "-colorspace",
                                 "bt709",
                                 "-color_range",
                                 "tv",
                                 "-x265-params",
                                 "colorprim=bt709:transfer=bt709:colormatrix=bt709:range=limited",
                                 "-c:a:0",
                                 "copy",
                                 "-c:s",
                                 "mov_text",
                                 WRITTEN}});
  EXPECT_EQ(command.args, expected);
  EXPECT_TRUE(command.log_lines.empty());
}

TEST_F(EncodeCommandTest, SubtitlesByContainer) {
  ordered_json probe = test::sdr_1080p_h264();
  // One picture format and two text formats. The numbers are stream indexes within the whole file,
  // so the expected "0:3" and "0:4" do not count subtitles only.
  probe["subtitle_streams"] =
      ordered_json::array({test::subtitle_stream(2, "hdmv_pgs_subtitle"),
                           test::subtitle_stream(3, "SubRip"), test::subtitle_stream(4, "ass")});
  ordered_json plan = test::default_balanced_plan();

  struct Case {
    std::string extension;
    Args mapping;  // between "-map" "0:a?" and "-map_metadata"
    Args tail;     // from "-c:s" to the written file
  };
  // The trailing "?" lets ffmpeg go on when a mapping matches nothing. "0:t?" takes the
  // attachments, such as fonts, which of these containers only mkv gets.
  const Case cases[] = {
      // The PGS stream cannot go into mp4/mov: only text streams are mapped, by index.
      {"mp4", {"-map", "0:3", "-map", "0:4"}, {"-c:s", "mov_text"}},
      {"mov", {"-map", "0:3", "-map", "0:4"}, {"-c:s", "mov_text"}},
      {"mkv", {"-map", "0:s?", "-map", "0:t?"}, {"-c:s", "copy", "-c:t", "copy"}},
      {"webm", {"-map", "0:s?"}, {"-c:s", "copy"}},
      {"MP4", {"-map", "0:s?"}, {"-c:s", "copy"}},  // comparisons are exact
  };
  for (const Case& c : cases) {
    EncodeCommandInputs in = inputs(probe, plan);
    in.output_extension = c.extension;
    const Args args = build_encode_command(in).args;
    // Starting at "-map" would find the video mapping first, so the slice starts at the value
    // "0:a?" and begin() + 1 then drops it. What remains is whatever was mapped after the audio.
    const Args mapping = slice(args, "0:a?", "-map_metadata");
    EXPECT_EQ(Args(mapping.begin() + 1, mapping.end()), c.mapping) << c.extension;
    Args tail = slice(args, "-c:s", WRITTEN);
    EXPECT_EQ(tail, c.tail) << c.extension;
  }

  // "remove" and "burn" map no subtitle stream of the source, "remove" also drops them
  // explicitly; "embed" keeps them as "none" does (its files are added after them).
  for (const std::string mode : {"remove", "burn", "embed"}) {
    EncodeCommandInputs in = inputs(probe, plan);
    in.subtitle_mode = mode;
    // With mkv the attachments are mapped as well, which lets the loop check that they survive in
    // each mode, even where the subtitles themselves are dropped.
    in.output_extension = "mkv";
    const Args args = build_encode_command(in).args;
    EXPECT_EQ(has(args, "0:s?"), mode == "embed") << mode;
    EXPECT_EQ(has(args, "-c:s"), mode == "embed") << mode;
    EXPECT_EQ(has(args, "-sn"), mode == "remove") << mode;
    EXPECT_TRUE(has(args, "0:t?")) << mode;
    EXPECT_EQ(value_after(args, "-c:t"), "copy") << mode;
  }
}

// Under these two policies each track gets its own decision and its own "-c:a:N" option, based on
// its codec, its channel count and the container.
TEST_F(EncodeCommandTest, PerStreamAudioForCompatibleAndCompact) {
  ordered_json probe = test::sdr_1080p_h264();
  // The file-wide count follows the first track. The third track has 0 channels, to check which
  // bitrate is chosen when the count says nothing.
  probe["audio_channels"] = 6;
  probe["audio_streams"] = ordered_json::array({test::audio_stream(1, "eac3", 6, "5.1(side)"),
                                                test::audio_stream(2, "aac", 2, "stereo"),
                                                test::audio_stream(3, "ac3", 0, "")});
  struct Case {
    std::string policy, extension;
    Args audio;
  };
  // Compact recodes all three tracks, even the AAC one: 256k for six channels, 128k for two and
  // also for 0. Compatible copies what the container can take: mp4 keeps the AAC track and recodes
  // E-AC-3 at 384k and the AC-3 track with 0 channels at 256k, while mkv takes all three as they
  // are.
  const Case cases[] = {
      {"Compact",
       "mp4",
       {"-c:a:0", "aac", "-b:a:0", "256k", "-c:a:1", "aac", "-b:a:1", "128k", "-c:a:2", "aac",
        "-b:a:2", "128k"}},
      {"Compatible",
       "mp4",
       {"-c:a:0", "aac", "-b:a:0", "384k", "-c:a:1", "copy", "-c:a:2", "aac", "-b:a:2", "256k"}},
      {"Compatible", "mkv", {"-c:a:0", "copy", "-c:a:1", "copy", "-c:a:2", "copy"}},
  };
  for (const Case& c : cases) {
    ordered_json plan = test::default_balanced_plan();
    plan["audio_policy"] = c.policy;
    EncodeCommandInputs in = inputs(probe, plan);
    in.output_extension = c.extension;
    // The job's working values for these policies; channel choice, normalisation and volume do
    // not apply to the per-stream rule.
    in.audio_codec = "aac";
    in.audio_channels = "Original";
    in.normalize_audio = true;
    in.volume = 0.5;
    const EncodeCommand command = build_encode_command(in);
    // The slice ends at "-c:s", so it relies on the subtitle codec following the audio options
    // directly.
    EXPECT_EQ(slice(command.args, "-c:a:0", "-c:s"), c.audio) << c.policy << " " << c.extension;
    EXPECT_FALSE(has(command.args, "-af"));
    EXPECT_FALSE(has(command.args, "-ac"));
  }

  // Without audio streams in the probe the working values apply.
  ordered_json silent = test::sdr_1080p_h264();
  // With no tracks to decide on, the options carry no stream number: "-c:a" instead of "-c:a:0".
  // The sample rate, which the per-stream form leaves out, is passed as well.
  silent["audio_streams"] = ordered_json::array();
  ordered_json plan = test::default_balanced_plan();
  plan["audio_policy"] = "Compact";
  EncodeCommandInputs in = inputs(silent, plan);
  // inputs() fills in audio values for Compatible only, so the Compact ones are set by hand.
  in.audio_codec = "aac";
  in.audio_channels = "Original";
  in.audio_bitrate = "128k";
  EXPECT_EQ(slice(build_encode_command(in).args, "-c:a", "-c:s"),
            (Args{"-c:a", "aac", "-b:a", "128k", "-ar", "48000"}));
}

TEST_F(EncodeCommandTest, CustomAudioArguments) {
  ordered_json probe = test::sdr_1080p_h264();
  ordered_json plan = test::default_balanced_plan();
  plan["audio_policy"] = "Custom";
  const std::string PRESERVE_6 =
      "🎧 Preserving ambiguous 6-channel audio as standard 5.1 for ep1.mkv.";
  const std::string COPY_IGNORES =
      "ℹ️ Audio codec is Copy; channel, normalization, and volume settings are ignored.";

  // One row of the table: what the user chose, the channel count of the source, and the audio
  // arguments and log lines expected. The name is printed when a row fails.
  struct Case {
    const char* name;
    std::string codec, channels;
    int source_channels;
    bool normalize;
    double volume;
    Args audio;
    std::vector<std::string> log;
  };
  // "Original" normally adds no "-ac"; six source channels recoded to aac are the exception and
  // also write a log line. The choice "5.1" becomes "-ac 6". Both filters share one "-af",
  // loudnorm first, and a volume of 1.0 adds none. "Copy" comes out as "copy", whereas "AAC" is
  // passed on as written. Copying logs a message only where a setting is really being ignored,
  // here the channel choice "2".
  const Case cases[] = {
      {"ambiguous 6 channels kept as 5.1",
       "aac",
       "Original",
       6,
       false,
       1.0,
       {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "6"},
       {PRESERVE_6}},
      {"only for aac",
       "opus",
       "Original",
       6,
       false,
       1.0,
       {"-c:a", "opus", "-b:a", "192k", "-ar", "48000"},
       {}},
      {"5.1 choice",
       "AAC",
       "5.1",
       2,
       false,
       1.0,
       {"-c:a", "AAC", "-b:a", "192k", "-ar", "48000", "-ac", "6"},
       {}},
      {"filters",
       "mp3",
       "2",
       2,
       true,
       0.25,
       {"-c:a", "mp3", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-af", "loudnorm,volume=0.25"},
       {}},
      {"volume only",
       "aac",
       "1",
       2,
       false,
       2.0,
       {"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "1", "-af", "volume=2.0"},
       {}},
      {"copy ignores the rest", "Copy", "2", 2, false, 1.0, {"-c:a", "copy"}, {COPY_IGNORES}},
      {"plain copy says nothing", "copy", "Original", 2, false, 1.0, {"-c:a", "copy"}, {}},
      {"copy of 6 channels", "copy", "Original", 6, false, 1.0, {"-c:a", "copy"}, {}},
  };
  for (const Case& c : cases) {
    // The probe is shared by the rows, so the channel count has to be set again each time.
    probe["audio_channels"] = c.source_channels;
    EncodeCommandInputs in = inputs(probe, plan);
    in.audio_codec = c.codec;
    in.audio_channels = c.channels;
    in.normalize_audio = c.normalize;
    in.volume = c.volume;
    const EncodeCommand command = build_encode_command(in);
    EXPECT_EQ(slice(command.args, "-c:a", "-c:s"), c.audio) << c.name;
    EXPECT_EQ(command.log_lines, c.log) << c.name;
  }

  // Removing the audio drops its mapping and adds "-an"; no codec, bitrate or filter option may
  // follow it.
  EncodeCommandInputs removed = inputs(probe, plan);
  removed.remove_audio = true;
  const Args args = build_encode_command(removed).args;
  EXPECT_FALSE(has(args, "0:a?"));
  EXPECT_EQ(slice(args, "-an", "-c:s"), Args{"-an"});
}

// The plan and the inputs ask for trimming, scaling, a new frame rate and HDR expansion, all of
// which need the video to be processed. As it is copied, none of them may leave an argument
// behind.
TEST_F(EncodeCommandTest, AudioOnlyCopiesEverythingButTheAudioItRecodes) {
  ordered_json plan = test::default_balanced_plan();
  plan["audio_policy"] = "Custom";
  plan["clip_enabled"] = true;  // trimming does not apply to audio-only encodes
  plan["clip_start"] = 10.0;
  plan["sdr_to_hdr10"] = true;
  EncodeCommandInputs in = inputs(test::sdr_1080p_h264(), plan);
  in.audio_only = true;
  in.sdr_expansion = true;
  in.audio_codec = "mp3";
  in.resolution = "1280x720";
  in.framerate = "25";
  in.output_extension = "mkv";
  in.written_file = "/media/show/ep1_audio.mkv";
  const EncodeCommand command = build_encode_command(in);
  // "-map 0" takes all streams of the source, so no separate subtitle or attachment mapping is
  // needed. "-c copy" must come before "-c:a mp3": ffmpeg uses the last codec option that matches
  // a stream, so in the reverse order the audio would be copied too.
  EXPECT_EQ(
      command.args,
      concat({HEAD,
              {"-noautorotate", "-i",    SOURCE,          "-map", "0",
               "-map_metadata", "0",     "-map_chapters", "0",    "-c",
               "copy",          "-c:a",  "mp3",           "-b:a", "192k",
               "-ar",           "48000", "-ac",           "2",    "/media/show/ep1_audio.mkv"}}));
  EXPECT_EQ(command.log_lines,
            std::vector<std::string>{
                "🎧 Audio-only mode: copying video and all non-audio streams from ep1.mkv."});
}

TEST_F(EncodeCommandTest, CudaPathDecodesAndScalesOnTheGpu) {
  ordered_json plan = test::default_balanced_plan();
  plan["encoder"] = "hevc_nvenc";
  plan["preset"] = "p5";
  plan["gpu_decode_scale"] = true;
  EncodeCommandInputs in = inputs(test::hdr10_2160p_hevc(), plan);
  in.cuda_pipeline = true;
  in.resolution = "1920x1080";
  const Args args = build_encode_command(in).args;
  // The hwaccel options describe how the input is decoded and therefore stand before "-i". The
  // output format "cuda" keeps the decoded frames in GPU memory.
  EXPECT_EQ(slice(args, "-noautorotate", SOURCE),
            (Args{"-noautorotate", "-hwaccel", "cuda", "-hwaccel_output_format", "cuda", "-i"}));
  // Frames in GPU memory need scale_cuda, which also sets the pixel format; that is why no
  // "-pix_fmt" follows. The resolution "1920x1080" is rewritten with a colon for this filter.
  EXPECT_EQ(value_after(args, "-vf"), "scale_cuda=1920:1080:format=p010le");
  EXPECT_FALSE(has(args, "-pix_fmt"));
  EXPECT_EQ(value_after(args, "-profile:v"), "main10");

  // An 8-bit SDR source is scaled into NV12; forcing 10 bits asks for P010.
  in.probe = ProbeRecord::from_json(test::sdr_1080p_h264());
  in.resolution = "1280x720";
  EXPECT_EQ(value_after(build_encode_command(in).args, "-vf"), "scale_cuda=1280:720:format=nv12");
  // The plan was converted when inputs() ran, so the flag is set on the converted plan; changing
  // the JSON now would have no effect.
  in.plan.force_10bit = true;
  EXPECT_EQ(value_after(build_encode_command(in).args, "-vf"), "scale_cuda=1280:720:format=p010le");

  // The software path of the same plan passes the pixel format and a plain scale filter.
  in.cuda_pipeline = false;
  const Args software = build_encode_command(in).args;
  EXPECT_FALSE(has(software, "-hwaccel"));
  // force_10bit is still on from the step before, so an 8-bit source gives p010le here too.
  EXPECT_EQ(value_after(software, "-pix_fmt"), "p010le");
  EXPECT_EQ(value_after(software, "-vf"), "scale=1280x720");
}

TEST_F(EncodeCommandTest, TrimFramerateAndFilterOrder) {
  ordered_json plan = test::default_balanced_plan();
  plan["clip_enabled"] = true;
  // Written as an integer on purpose or not, the start is read as a number like the end, and both
  // come out with three decimals: "60.000" and "90.500".
  plan["clip_start"] = 60;
  plan["clip_end"] = 90.5;
  ordered_json probe = test::sdr_1080p_h264();
  probe["rotation"] = 90;  // from a "rotate" tag: no display matrix in the side data
  EncodeCommandInputs in = inputs(probe, plan);
  in.framerate = "29.97";
  const Args args = build_encode_command(in).args;
  // Before "-i", "-to" is a position in the source and not a length: this clip runs from 60 to
  // 90.5 seconds, so 30.5 seconds are encoded.
  EXPECT_EQ(slice(args, "-ss", "-i"), (Args{"-ss", "60.000", "-to", "90.500", "-noautorotate"}));
  // transpose=1 turns the picture 90 degrees clockwise. The empty ROTATE value removes the old
  // tag; left in place, it could make a player turn the upright picture once more.
  EXPECT_EQ(slice(args, "-vf", WRITTEN), (Args{"-vf", "transpose=1", "-metadata:s:v:0",
                                               "ROTATE=", "-r", "29.97", "-c:s", "mov_text"}));
}

// A display matrix is ffmpeg's to apply: it turns the pictures and writes no matrix, where
// "-noautorotate" would copy the matrix onto pictures the filter already turned.
TEST_F(EncodeCommandTest, ADisplayMatrixIsLeftToFfmpegsAutomaticRotation) {
  ordered_json probe = test::sdr_1080p_h264();
  // 270 here and -90 in the side data are the same turn, as -90 + 360 = 270. It is the "Display
  // Matrix" entry that makes this case differ from a rotation known from a tag.
  probe["rotation"] = 270;
  probe["side_data_list"] = ordered_json::array(
      {{{"side_data_type", "Display Matrix"}, {"displaymatrix", "..."}, {"rotation", -90}}});
  EncodeCommandInputs in = inputs(probe, test::default_balanced_plan());
  in.resolution = "1280x720";
  const Args args = build_encode_command(in).args;
  EXPECT_FALSE(has(args, "-noautorotate"));
  // No transpose appears, since ffmpeg inserts the turn itself ahead of the given filters; a
  // second one would turn the picture twice.
  EXPECT_EQ(slice(args, "-vf", "-c:s"),
            (Args{"-vf", "scale=1280x720", "-metadata:s:v:0", "ROTATE="}));

  // Copies keep the matrix and their pictures as they are.
  in.audio_only = true;
  EXPECT_TRUE(has(build_encode_command(in).args, "-noautorotate"));
  EXPECT_FALSE(has(build_encode_command(in).args, "-metadata:s:v:0"));

  // The CUDA path takes unrotated sources only and keeps a matrix it meets (a mirror, say) as it
  // is: a software turn between CUDA frames would fail.
  in.audio_only = false;
  in.cuda_pipeline = true;
  // Only the rotation is reset. The side data still holds the matrix, which gives the case of a
  // matrix without a turn.
  in.probe.rotation = 0;
  EXPECT_TRUE(has(build_encode_command(in).args, "-noautorotate"));

  // An upright source is encoded as before, with "-noautorotate" and nothing else.
  in.cuda_pipeline = false;
  in.probe = ProbeRecord::from_json(test::sdr_1080p_h264());
  const Args upright = build_encode_command(in).args;
  EXPECT_TRUE(has(upright, "-noautorotate"));
  EXPECT_FALSE(has(upright, "-metadata:s:v:0"));
}

// Embedded files come in as inputs after the source and become tracks after the source's own.
TEST_F(EncodeCommandTest, EmbeddedFilesFollowTheSourcesOwnTracks) {
  ordered_json probe = test::sdr_1080p_h264();
  probe["subtitle_streams"] =
      ordered_json::array({{{"index", 2}, {"codec_name", "subrip"}},
                           {{"index", 3}, {"codec_name", "hdmv_pgs_subtitle"}}});
  EncodeCommandInputs in = inputs(probe, test::default_balanced_plan());
  in.subtitle_mode = "embed";
  // The source is input 0, so these files become inputs 1 and 2 and are mapped as "1:0" and "2:0".
  // The first flag after the title marks a forced track.
  in.subtitle_files = {{"/s/ep1.en.srt", "srt", "eng", "English", false, false},
                       {"/s/ep1.fr.forced.vtt", "vtt", "fra", "French", true, false}};
  const Args files = {"-i", "/s/ep1.en.srt", "-i", "/s/ep1.fr.forced.vtt"};
  // Metadata and disposition options count subtitle tracks in the output. For mp4 only the
  // source's SubRip track is kept and becomes track 0, so the files are tracks 1 and 2. In mkv the
  // PGS track stays as well, which moves them to 2 and 3.
  const Args tracks_after = {"-metadata:s:s:1",
                             "language=eng",
                             "-metadata:s:s:1",
                             "title=English",
                             "-metadata:s:s:2",
                             "language=fra",
                             "-metadata:s:s:2",
                             "title=French",
                             "-disposition:s:2",
                             "forced",
                             WRITTEN};

  Args args = build_encode_command(in).args;
  EXPECT_EQ(slice(args, SOURCE, "-map"), concat({{SOURCE}, files}));
  EXPECT_EQ(slice(args, "-map", "-map_metadata"),
            (Args{"-map", "0:v:0?", "-map", "0:a?", "-map", "0:2", "-map", "1:0", "-map", "2:0"}));
  // "<end>" never occurs in the arguments, so the slice reaches the end and includes the written
  // file.
  EXPECT_EQ(slice(args, "-c:s", "<end>"), concat({{"-c:s", "mov_text"}, tracks_after}));

  // Matroska keeps every source track, copies, and turns only WebVTT into SubRip.
  in.output_extension = "mkv";
  args = build_encode_command(in).args;
  EXPECT_EQ(slice(args, "-map", "-map_metadata"),
            (Args{"-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?", "-map", "1:0", "-map", "2:0",
                  "-map", "0:t?"}));
  // "-c:s copy" covers all subtitle tracks, and the later "-c:s:3 srt" overrides it for the WebVTT
  // file alone.
  EXPECT_EQ(slice(args, "-c:s", "-c:t"),
            (Args{"-c:s", "copy", "-metadata:s:s:2", "language=eng", "-metadata:s:s:2",
                  "title=English", "-c:s:3", "srt", "-metadata:s:s:3", "language=fra",
                  "-metadata:s:s:3", "title=French", "-disposition:s:3", "forced"}));

  // WebM takes text tracks only, as WebVTT.
  in.output_extension = "webm";
  args = build_encode_command(in).args;
  EXPECT_EQ(slice(args, "-map", "-map_metadata"),
            (Args{"-map", "0:v:0?", "-map", "0:a?", "-map", "0:2", "-map", "1:0", "-map", "2:0"}));
  EXPECT_EQ(value_after(args, "-c:s"), "webvtt");

  // A container without text subtitle tracks keeps none, of the source's either (the mux would
  // fail on them).
  in.output_extension = "avi";
  in.subtitle_files.clear();
  args = build_encode_command(in).args;
  EXPECT_EQ(slice(args, "-map", "-map_metadata"), (Args{"-map", "0:v:0?", "-map", "0:a?"}));
  EXPECT_FALSE(has(args, "-c:s"));
}

// Burned text is drawn on the upright, scaled picture, before the HDR expansion; the source's own
// tracks stay out.
TEST_F(EncodeCommandTest, BurnedSubtitlesComeAfterScalingAndBeforeTheExpansion) {
  ordered_json probe = test::sdr_1080p_h264();
  probe["rotation"] = 90;
  // Turned by 90 degrees, the 1920x1080 picture is seen as 1080x1920, and scaling has to fit that
  // upright shape.
  probe["display_width"] = 1080;
  probe["display_height"] = 1920;
  probe["subtitle_streams"] = ordered_json::array({{{"index", 2}, {"codec_name", "subrip"}}});
  EncodeCommandInputs in = inputs(probe, test::custom_auto_plan());
  in.subtitle_mode = "burn";
  in.resolution = "1280x720";
  in.sdr_expansion = true;
  // The filter text arrives complete and already escaped, and is placed in the chain as it stands.
  in.burn_filter = "subtitles=filename=\\'/s/ep1.srt\\'";
  const Args args = build_encode_command(in).args;
  // Fitting 1080x1920 into 1280x720 is limited by the height: 720 x 1080 / 1920 = 405, lowered to
  // 404 because 4:2:0 video needs an even width.
  EXPECT_EQ(value_after(args, "-vf"), "transpose=1,scale=404x720," + in.burn_filter +
                                          ",format=yuv420p," + EXPANSION_OPTIONS +
                                          ",format=yuv420p10le");
  EXPECT_EQ(slice(args, "-map", "-map_metadata"), (Args{"-map", "0:v:0?", "-map", "0:a?"}));
  EXPECT_FALSE(has(args, "-c:s"));
  // The subtitle file is read by the filter, so the source stays the only input.
  EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), 1);
}

TEST_F(EncodeCommandTest, SdrExpansionInBothFilterForms) {
  ordered_json plan = test::custom_auto_plan();
  plan["sdr_to_hdr10"] = true;
  ordered_json probe = test::sdr_1080p_h264();
  probe["rotation"] = 270;
  EncodeCommandInputs in = inputs(probe, plan);
  in.sdr_expansion = true;

  in.sdr_expansion_form = SdrExpansionForm::SoftwareFrames;
  Args args = build_encode_command(in).args;
  // HEAD has five arguments and the Vulkan device four, hence nine. The device must be named
  // before the filters that run on it.
  EXPECT_EQ(Args(args.begin(), args.begin() + 9),
            concat({HEAD, {"-init_hw_device", "vulkan=hdrvk", "-filter_hw_device", "hdrvk"}}));
  // transpose=2 is the counterclockwise turn for 270 degrees. In this form libplacebo takes
  // ordinary frames and returns them, so a plain format filter on each side is enough.
  EXPECT_EQ(value_after(args, "-vf"),
            "transpose=2,format=yuv420p," + EXPANSION_OPTIONS + ",format=yuv420p10le");
  // The source has 8 bits and the plan does not force 10; the expansion alone raises the output
  // depth.
  EXPECT_EQ(value_after(args, "-pix_fmt"), "yuv420p10le");

  in.sdr_expansion_form = SdrExpansionForm::VulkanUpload;
  args = build_encode_command(in).args;
  // Here the frames are moved to the GPU and back explicitly. libplacebo has to fix the format
  // itself, as an option after ":", and hwdownload needs a format filter right after it to settle
  // the layout of the downloaded frames.
  EXPECT_EQ(value_after(args, "-vf"), "transpose=2,format=yuv420p,hwupload," + EXPANSION_OPTIONS +
                                          ":format=yuv420p10le,hwdownload,format=yuv420p10le");

  // Deeper sources keep their depth into the filter; above 10 bits the output stays 12-bit.
  EXPECT_EQ(sdr_expansion_filter(10, SdrExpansionForm::SoftwareFrames),
            "format=yuv420p10le," + EXPANSION_OPTIONS + ",format=yuv420p10le");
  EXPECT_EQ(sdr_expansion_filter(12, SdrExpansionForm::VulkanUpload),
            "format=yuv420p12le,hwupload," + EXPANSION_OPTIONS +
                ":format=yuv420p12le,hwdownload,format=yuv420p12le");
}

// The codec name is compared without regard to case, as "AC3" shows. The two ac3 lines are the
// rule behind the per-stream test, where that track is copied into mkv but recoded for mp4.
TEST_F(EncodeCommandTest, SmallRules) {
  EXPECT_TRUE(is_compatible_audio_codec("AC3", "mkv"));
  EXPECT_FALSE(is_compatible_audio_codec("ac3", "mp4"));
  EXPECT_TRUE(is_compatible_audio_codec("alac", "mov"));
  EXPECT_FALSE(is_compatible_audio_codec("alac", "MP4"));
  EXPECT_FALSE(is_compatible_audio_codec("dts", "mkv"));
  // The text is the shortest that still names the value, with at least one decimal: 2.0 keeps its
  // ".0", and 1.1 must not show the digits of its inexact binary form.
  const std::pair<double, const char*> volumes[] = {
      {0.25, "0.25"}, {2.0, "2.0"}, {1.1, "1.1"}, {0.1, "0.1"}, {1.75, "1.75"}};
  for (const auto& [volume, text] : volumes) EXPECT_EQ(format_volume(volume), text);
}

// ---- With the real ffmpeg -------------------------------------------------------------------

class EncodeCommandRunTest : public EncodeCommandTest {
 protected:
  // Going back to JSON lets a probed file serve both as a source for inputs() and as a result
  // whose fields are compared by key.
  ordered_json probe(const fs::path& file) { return prober.ffprobe_info(file).to_json(); }

  // Runs the command and returns ffmpeg's output on failure.
  void run(const Args& args) {
    // The time limit turns a hanging ffmpeg into a failed test. ASSERT_TRUE leaves only this
    // function, so after a failure the calling test still goes on to its own checks.
    RunOptions options;
    options.timeout = std::chrono::minutes(5);
    const ProcessResult result = run_process(args, options);
    ASSERT_TRUE(result.ok()) << result.start_error << result.output;
  }

  // Replaces the made-up paths with real ones and the plan's speed with "ultrafast" to keep the
  // runs short. The extension loses its dot, ".mkv" to "mkv"; a written path without an extension
  // would make substr throw.
  EncodeCommandInputs real_inputs(const fs::path& source, const ordered_json& plan,
                                  const fs::path& written) {
    EncodeCommandInputs in = inputs(probe(source), plan);
    in.ffmpeg = test::ffmpeg_path();
    in.source = source;
    in.speed = "ultrafast";
    in.written_file = written;
    in.output_extension = written.extension().string().substr(1);
    return in;
  }

  // The order of these members matters: the queue takes the host, the log takes both, and the
  // prober takes the log. Members are constructed in order of declaration.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  MediaProber prober{logs, test::ffprobe_path()};
  test::TempDir dir{"encode_command"};
};

TEST_F(EncodeCommandRunTest, SdrClipBecomesTenBitHdr10) {
  SdrExpansionProbe expansion;
  // Which filter form works depends on the installed ffmpeg, so it is found by trying. Without a
  // working form the test fails here, before any encode.
  const SdrExpansionSupport support = expansion.support_for(test::ffmpeg_path());
  ASSERT_TRUE(support.verified) << support.detail;
  const ProcessResult version = run_process({test::ffmpeg_path().string(), "-version"});
  // rfind with position 0 tests for a prefix only, and the dot after the 5 keeps a two-digit major
  // version from matching.
  if (version.output.rfind("ffmpeg version 5.", 0) == 0) {
    EXPECT_EQ(support.form, SdrExpansionForm::VulkanUpload);
  }
  // The decision is kept: asking again gives the same answer without a new test run.
  EXPECT_EQ(expansion.support_for(test::ffmpeg_path()).form, support.form);

  ordered_json plan = test::custom_auto_plan();
  plan["sdr_to_hdr10"] = true;
  const fs::path source = test::media::sdr_h264_aac(160, 120, 1.0);
  const fs::path output = dir / "expanded.mkv";
  EncodeCommandInputs in = real_inputs(source, plan, output);
  // The result proves the expansion only if the source really is 8-bit SDR, so that is settled
  // first.
  ASSERT_FALSE(in.probe.is_hdr);
  ASSERT_EQ(in.probe.bit_depth, 8);
  // inputs() does not derive this switch from the plan's sdr_to_hdr10, so the test sets it, along
  // with the form found above.
  in.sdr_expansion = true;
  in.sdr_expansion_form = support.form;
  run(build_encode_command(in).args);

  const ordered_json result = probe(output);
  EXPECT_EQ(result["codec"], "hevc");
  EXPECT_EQ(result["pix_fmt"], "yuv420p10le");
  EXPECT_EQ(result["bit_depth"], 10);
  EXPECT_EQ(result["color_primaries"], "bt2020");
  EXPECT_EQ(result["color_transfer"], "smpte2084");
  EXPECT_EQ(result["color_space"], "bt2020nc");
  EXPECT_EQ(result["hdr_type"], "hdr10");
}

TEST_F(EncodeCommandRunTest, TextSubtitlesAudioTracksAndChaptersSurviveIntoMp4AndMkv) {
  const fs::path source = test::media::subtitles_chapters_mkv();
  for (const std::string extension : {"mp4", "mkv"}) {
    // Each container gets its own file, so the second run cannot pass on the output of the first.
    const fs::path output = dir / ("out." + extension);
    run(build_encode_command(real_inputs(source, test::default_balanced_plan(), output)).args);
    const ordered_json result = probe(output);
    EXPECT_EQ(result["codec"], "hevc") << extension;
    // The sizes are asserted before indexing, because reading past the end of a const JSON array
    // is undefined.
    ASSERT_EQ(result["audio_streams"].size(), 2u) << extension;
    // The second track must keep its six channels, whether it was copied or recoded.
    EXPECT_EQ(result["audio_streams"][1]["channels"], 6) << extension;
    ASSERT_EQ(result["subtitle_streams"].size(), 2u) << extension;
    // mp4 stores text subtitles as mov_text and so converts them, while mkv takes the SubRip
    // tracks unchanged.
    EXPECT_EQ(result["subtitle_streams"][0]["codec_name"],
              extension == "mp4" ? "mov_text" : "subrip")
        << extension;
    EXPECT_EQ(result["has_chapters"], true) << extension;
  }
}

}  // namespace
}  // namespace trevana
