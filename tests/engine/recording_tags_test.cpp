// The dates, place and device of phone recordings: how they are read, which entries each container
// gets, how a missing one is noticed, and real encodes on every path that makes an output, with
// the file dates.
#include "engine/recording_tags.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform.h"
#include "app/text_util.h"
#include "engine/encode_fixture.h"
#include "engine/output_checks.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string RECORDED = "2021-07-04T15:30:00.000000Z";
const std::string LOCAL_DATE = "2021-07-04T17:30:00+0200";
const std::string PLACE = "+48.8584+002.2945+035.000/";

json raw_with_tags(const json& tags) { return {{"format", {{"tags", tags}}}}; }

std::string arg_after(const std::vector<std::string>& args, const std::string& option) {
  const auto it = std::find(args.begin(), args.end(), option);
  return it != args.end() && it + 1 != args.end() ? *(it + 1) : "<none>";
}

TEST(RecordingTags, ReadFromIphoneAndroidCameraAndMatroskaSources) {
  struct Case {
    const char* name;
    json tags;
    RecordingTags read;
  };
  const Case cases[] = {
      {"iPhone",
       {{"creation_time", RECORDED},
        {"com.apple.quicktime.location.ISO6709", PLACE},
        {"com.apple.quicktime.creationdate", LOCAL_DATE},
        {"com.apple.quicktime.make", "Apple"},
        {"com.apple.quicktime.model", "iPhone 12"},
        {"major_brand", "qt  "}},
       {RECORDED, LOCAL_DATE, PLACE, "Apple", "iPhone 12"}},
      {"Android",
       {{"creation_time", RECORDED},
        {"location", "+37.4220-122.0841/"},
        {"location-eng", "+37.4220-122.0841/"},
        {"com.android.version", "13"}},
       {RECORDED, "", "+37.4220-122.0841/", "", ""}},
      {"a camera's QuickTime user data",
       {{"make", "Canon"}, {"model", "PowerShot"}},
       {"", "", "", "Canon", "PowerShot"}},
      {"Matroska writes names in capitals",
       {{"COM.APPLE.QUICKTIME.LOCATION.ISO6709", PLACE}, {"COM.APPLE.QUICKTIME.MAKE", "Apple"}},
       {"", "", PLACE, "Apple", ""}},
      {"nothing", {{"encoder", "Lavf59"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingTags read = read_recording_tags(raw_with_tags(c.tags));
    EXPECT_EQ(read, c.read);
    // The probe record's form reads back the same.
    EXPECT_EQ(recording_tags_of({{"recording_tags", recording_tags_record(read)}}), read);
  }
  EXPECT_TRUE(read_recording_tags(json::object()).empty());
}

TEST(RecordingTags, EachContainerGetsTheFormItsReadersUse) {
  const RecordingTags phone{RECORDED, LOCAL_DATE, PLACE, "Apple", "iPhone 12"};
  const std::vector<std::string> mp4 = recording_tag_args(phone, "mp4");
  EXPECT_EQ(std::vector<std::string>(mp4.begin(), mp4.begin() + 8),
            (std::vector<std::string>{"-movflags", "+use_metadata_tags", "-metadata",
                                      "major_brand=", "-metadata", "minor_version=", "-metadata",
                                      "compatible_brands="}));
  const std::vector<MetadataEntry> all = {{"creation_time", RECORDED},
                                          {"com.apple.quicktime.creationdate", LOCAL_DATE},
                                          {"com.apple.quicktime.location.ISO6709", PLACE},
                                          {"location", PLACE},
                                          {"com.apple.quicktime.make", "Apple"},
                                          {"com.apple.quicktime.model", "iPhone 12"}};
  for (const char* extension : {"mp4", "MOV", "m4v", "mkv"})
    EXPECT_EQ(recording_tag_entries(phone, extension), all) << extension;
  // The MP4 muxers keep the recording date and a place without being told; Matroska keeps all.
  const RecordingTags android{RECORDED, "", "+37.4220-122.0841/", "", ""};
  EXPECT_EQ(recording_tag_args(android, "mp4")[0], "-movflags");  // the QuickTime place key
  EXPECT_EQ(arg_after(recording_tag_args(phone, "mkv"), "-movflags"), "<none>");
  EXPECT_EQ(recording_tag_args({RECORDED, "", "", "", ""}, "mp4"),
            (std::vector<std::string>{"-metadata", "creation_time=" + RECORDED}));
  // WebM has no date field; AVI and FLV keep only what their muxers know.
  EXPECT_EQ(recording_tag_entries(phone, "webm").front().first, "com.apple.quicktime.creationdate");
  EXPECT_TRUE(recording_tag_args(phone, "avi").empty());
  EXPECT_EQ(recording_tags_summary(all), "recording date 2021-07-04 15:30:00 UTC, local date " +
                                             LOCAL_DATE + ", place " + PLACE +
                                             ", device Apple iPhone 12");
}

TEST(RecordingTags, AnOutputMissingAnEntryOrDatedOtherwiseIsNoticed) {
  const std::vector<MetadataEntry> entries =
      recording_tag_entries({RECORDED, "", PLACE, "Apple", ""}, "mkv");
  struct Case {
    const char* name;
    json tags;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"everything, in capitals, the date to the second",
       {{"creation_time", "2021-07-04T15:30:00Z"},
        {"COM.APPLE.QUICKTIME.LOCATION.ISO6709", PLACE},
        {"LOCATION", PLACE},
        {"COM.APPLE.QUICKTIME.MAKE", "Apple"}},
       {}},
      {"dated when it was written, no place",
       {{"creation_time", "2026-01-01T10:00:00.000000Z"}, {"COM.APPLE.QUICKTIME.MAKE", "Apple"}},
       {"the recording date was not kept", "the recording place was not kept"}},
      {"nothing at all",
       json::object(),
       {"the recording date was not kept", "the recording place was not kept",
        "the device was not kept"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recording_tag_problems(entries, raw_with_tags(c.tags)), c.problems) << c.name;
  }
}

TEST(RecordingTags, MatroskaDatesForMkvpropedit) {
  EXPECT_EQ(matroska_date_text(RECORDED), "2021-07-04T15:30:00Z");
  EXPECT_EQ(matroska_date_text("2021-07-04T15:30:00Z"), "2021-07-04T15:30:00Z");
  for (const char* other : {"2021-07-04T17:30:00+0200", "2021-07-04", "yesterday", "",
                            "2021-07-04T15:30:00.Z", "2021-07-04T15:30:00.12xZ"})
    EXPECT_FALSE(matroska_date_text(other)) << other;
}

// Real encodes of a phone-style MOV: every path that makes an output keeps the five tags, and the
// output gets the source's file dates.
class PhoneRecordingEncodeTest : public test::EncodeFixture {
 protected:
  test::TempDir sources{"trevana_tags_src"};
  // 2021-07-04 15:30 and 16:00 UTC: the source was last read half an hour after it was recorded.
  const FileTimes source_times{(1625412600LL + 1800) * 1000000000LL, 1625412600LL * 1000000000LL};

  // A phone-style recording (H.264 and AAC, 2 s) with the tags given, and the file dates above.
  // An iPhone writes QuickTime keys; Android the place as a location item.
  fs::path recording(const std::string& name, const std::vector<std::string>& tags,
                     bool quicktime_keys) {
    const fs::path path = sources / name;
    std::vector<std::string> args = {
        "-f",       "lavfi",   "-i",      "testsrc=size=160x120:rate=10:duration=2",
        "-f",       "lavfi",   "-i",      "sine=duration=2",
        "-c:v",     "libx264", "-preset", "ultrafast",
        "-pix_fmt", "yuv420p", "-c:a",    "aac"};
    if (quicktime_keys) args.insert(args.end(), {"-movflags", "use_metadata_tags"});
    for (const std::string& tag : tags) args.insert(args.end(), {"-metadata", tag});
    args.push_back(path_to_utf8(path));
    EXPECT_TRUE(test::run_ffmpeg(args));
    EXPECT_FALSE(set_file_times(path, source_times));
    return path;
  }

  fs::path iphone() {
    return recording("IMG_0001.MOV",
                     {"creation_time=" + RECORDED, "com.apple.quicktime.location.ISO6709=" + PLACE,
                      "com.apple.quicktime.creationdate=" + LOCAL_DATE,
                      "com.apple.quicktime.make=Apple", "com.apple.quicktime.model=iPhone 12"},
                     true);
  }

  // Encodes, checks the output as the queue does, and returns it with its format tags.
  struct Encoded {
    fs::path output;
    json tags;
    std::string verification;
    std::optional<FileTimes> times;  // as the checks left them
  };
  Encoded encode(const fs::path& src, const std::string& label, const json& changes) {
    json plan = plan_with({{"quality_preset", "Custom"}, {"preset", "ultrafast"}});
    for (auto it = changes.begin(); it != changes.end(); ++it) plan[it.key()] = it.value();
    test::EncodeJobRun job(*core, path_to_utf8(src), path_to_utf8(work / label), plan);
    const test::EncodeJobOutcome outcome = job.finish();
    EXPECT_TRUE(outcome.result.is_encoded()) << label << ": " << outcome.failure;
    if (!outcome.result.is_encoded()) return {};
    Encoded encoded;
    encoded.output = path_from_utf8(*outcome.result.output_path);
    const FinishedOutputCheck check = check_finished_output(
        *core->prober, core->ffmpeg_path, src, outcome.result, EncodePlan::from_json(plan));
    EXPECT_TRUE(check.valid) << label << ": " << check.rejection.value_or("");
    if (check.verification) encoded.verification = check.verification->text();
    // Read before anything else opens the output: a read moves the access time again.
    encoded.times = file_times(encoded.output);
    const json& raw = check.output_probe;
    encoded.tags = raw.contains("format") ? raw["format"].value("tags", json::object()) : json();
    return encoded;
  }

  // The output carries the source's modification time, and its access time as it stands after
  // the encode read it.
  void expect_source_dates(const Encoded& e, const fs::path& src) {
    ASSERT_TRUE(e.times);
    EXPECT_EQ(e.times->modified_ns, source_times.modified_ns);
    EXPECT_EQ(e.times->accessed_ns, file_times(src)->accessed_ns);
  }

  static std::string tag(const json& tags, const std::string& key) {
    for (const auto& [name, value] : tags.items())
      if (to_lower_ascii(name) == to_lower_ascii(key)) return value.get<std::string>();
    return "<missing>";
  }

  void expect_phone_tags(const Encoded& e) {
    EXPECT_EQ(tag(e.tags, "creation_time"), RECORDED);
    EXPECT_EQ(tag(e.tags, "com.apple.quicktime.location.ISO6709"), PLACE);
    EXPECT_EQ(tag(e.tags, "com.apple.quicktime.creationdate"), LOCAL_DATE);
    EXPECT_EQ(tag(e.tags, "com.apple.quicktime.make"), "Apple");
    EXPECT_EQ(tag(e.tags, "com.apple.quicktime.model"), "iPhone 12");
    EXPECT_NE(tag(e.tags, "location"), "<missing>");
    EXPECT_EQ(e.verification, "verified");
  }
};

TEST_F(PhoneRecordingEncodeTest, MovTagsAndFileDatesReachMp4MovAndMkv) {
  const fs::path src = iphone();
  for (const std::string format : {"mp4", "mov", "mkv"}) {
    SCOPED_TRACE(format);
    const Encoded e = encode(src, format, {{"output_format", format}});
    expect_phone_tags(e);
    // The MP4 names its own kind, not the MOV source's.
    if (format == "mp4") {
      EXPECT_EQ(tag(e.tags, "major_brand"), "isom");
    }
    // The checks read the output, yet it still carries the source's dates.
    expect_source_dates(e, src);
  }
  const std::string said =
      "🗓️ IMG_0001.MOV: keeping recording date 2021-07-04 15:30:00 UTC, "
      "local date " +
      LOCAL_DATE + ", place " + PLACE + ", device Apple iPhone 12, and the file dates.";
  EXPECT_NE(std::find(host.status_lines.begin(), host.status_lines.end(), said),
            host.status_lines.end());
}

TEST_F(PhoneRecordingEncodeTest, EveryPathThatMakesAnOutputKeepsThem) {
  const fs::path src = iphone();
  struct Case {
    const char* label;
    json changes;
  };
  const Case cases[] = {
      {"audio_only", {{"audio_only", true}, {"audio_codec", "aac"}}},
      {"trim", {{"clip_enabled", true}, {"clip_start", 0.5}, {"clip_end", 1.5}}},
      {"ai", {{"upscale_mode", "ai"}, {"upscale_ai_model", "AnimeVideo v3 (2\xC3\x97)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Encoded e = encode(src, c.label, c.changes);
    expect_phone_tags(e);
    expect_source_dates(e, src);
  }
}

TEST_F(PhoneRecordingEncodeTest, AnAndroidPlaceIsWrittenInBothFormsAndFileDatesCanBeNew) {
  const fs::path src = recording(
      "VID_0001.mp4", {"creation_time=" + RECORDED, "location=+37.4220-122.0841/"}, false);
  const Encoded e = encode(src, "android", {{"keep_file_dates", false}});
  EXPECT_EQ(tag(e.tags, "com.apple.quicktime.location.ISO6709"), "+37.4220-122.0841/");
  EXPECT_NE(tag(e.tags, "location"), "<missing>");
  EXPECT_EQ(tag(e.tags, "creation_time"), RECORDED);
  EXPECT_EQ(e.verification, "verified");
  ASSERT_TRUE(e.times);
  EXPECT_NE(e.times->modified_ns, source_times.modified_ns);
}

}  // namespace
}  // namespace trevana
