/*
 * Checks the settings store from three sides: the name, kind and default each setting starts with,
 * the text it accepts or refuses, and how handlers hear about writes. Text goes through
 * set_from_text, which hands back an error message, or through the typed set, which throws when it
 * cannot convert. Both kinds of write end in the same subscribed handlers, so the handler tests
 * use the typed set alone. Each test builds its own Settings for a named system, because the
 * encoder choices depend on it, and no state passes from one test to the next.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace trevana {
namespace {

// One row of the expected table. It is compared with a freshly built Settings in both directions,
// so adding, renaming or removing a setting means changing the table too.
struct DefaultCase {
  const char* name;
  // Also serves as a number: the test casts it to the index of the alternative that the stored
  // value must hold.
  SettingKind kind;
  const char* text;  // the default as setting_value_text writes it
};

// Every setting the program creates, its kind and its default.
const DefaultCase DEFAULTS[] = {
    {"dest_folder", SettingKind::Text, ""},
    {"video_preset", SettingKind::Text, "Custom"},
    {"quality_preset", SettingKind::Text, "Balanced"},
    {"hardware_target", SettingKind::Text, "CPU"},
    {"gpu_decode_scale", SettingKind::Boolean, "false"},
    {"output_format", SettingKind::Text, "mp4"},
    {"force_10bit", SettingKind::Boolean, "false"},
    {"sdr_to_hdr10", SettingKind::Boolean, "false"},
    {"hdr_mode", SettingKind::Text, "Preserve Source"},
    {"encoder", SettingKind::Text, "libx265"},
    {"preset", SettingKind::Text, "fast"},
    {"resolution", SettingKind::Text, "Original"},
    {"preserve_aspect_ratio", SettingKind::Boolean, "true"},
    {"orientation", SettingKind::Text, "Auto"},
    {"framerate", SettingKind::Text, "Original"},
    {"quality", SettingKind::Integer, "22"},
    {"auto_crf", SettingKind::Boolean, "true"},
    {"video_rate_mode", SettingKind::Text, "Auto"},
    {"video_bitrate_kbps", SettingKind::Text, "auto"},
    {"video_maxrate_kbps", SettingKind::Text, "auto"},
    {"video_bufsize_kbps", SettingKind::Text, "auto"},
    {"audio_policy", SettingKind::Text, "Auto \xE2\x80\x94 Copy if Compatible"},
    {"audio_codec", SettingKind::Text, "aac"},
    {"audio_bitrate", SettingKind::Text, "192k"},
    {"sample_rate", SettingKind::Text, "48000"},
    {"audio_channels", SettingKind::Text, "2"},
    {"audio_volume", SettingKind::Real, "1.0"},
    {"normalize_audio", SettingKind::Boolean, "false"},
    {"remove_audio", SettingKind::Boolean, "false"},
    {"audio_only", SettingKind::Boolean, "false"},
    {"subtitle_mode", SettingKind::Text, "none"},
    {"sanitize_subtitles", SettingKind::Boolean, "false"},
    {"manual_subtitle_file", SettingKind::Text, ""},
    {"clip_enabled", SettingKind::Boolean, "false"},
    {"clip_source_file", SettingKind::Text, ""},
    {"clip_start", SettingKind::Real, "0.0"},
    {"clip_end", SettingKind::Real, "0.0"},
    {"delay", SettingKind::Integer, "0"},
    {"append_folder", SettingKind::Boolean, "true"},
    {"folder_suffix", SettingKind::Text, "_converted"},
    {"append_filename", SettingKind::Boolean, "false"},
    {"filename_suffix", SettingKind::Text, "_converted"},
    {"keep_file_dates", SettingKind::Boolean, "true"},
    {"skip_folder_words", SettingKind::Text, "converted"},
    {"skip_file_words", SettingKind::Text, "sample,converted"},
    {"skip_if_hevc", SettingKind::Boolean, "false"},
    {"skip_if_low_bitrate", SettingKind::Boolean, "false"},
    {"skip_if_same_resolution", SettingKind::Boolean, "false"},
    {"keep_only_if_smaller", SettingKind::Boolean, "false"},
    {"min_saving_percent", SettingKind::Integer, "5"},
    {"delete_input_file", SettingKind::Boolean, "false"},
    {"delete_original", SettingKind::Boolean, "false"},
    {"verify_full_decode", SettingKind::Boolean, "true"},
    {"cleanup_rename_files", SettingKind::Boolean, "false"},
    {"cleanup_rename_folders", SettingKind::Boolean, "false"},
    {"cleanup_file_suffix_input", SettingKind::Text, "_converted"},
    {"cleanup_folder_suffix_input", SettingKind::Text, "_converted"},
    {"upscale_mode", SettingKind::Text, "none"},
    {"upscale_sharpen", SettingKind::Boolean, "false"},
    {"upscale_enhanced_lanczos", SettingKind::Boolean, "false"},
    {"upscale_enhanced_denoise", SettingKind::Boolean, "false"},
    {"upscale_enhanced_deblock", SettingKind::Boolean, "false"},
    {"upscale_enhanced_deband", SettingKind::Boolean, "false"},
    {"upscale_ai_engine", SettingKind::Text, "RealESRGAN"},
    {"upscale_ai_scale", SettingKind::Text, "2x"},
    {"upscale_ai_profile", SettingKind::Text, "balanced (B)"},
    {"upscale_ai_model", SettingKind::Text, "realesrgan-x4plus"},
    {"max_retries", SettingKind::Integer, "2"},
    {"concurrent_encodes", SettingKind::Integer, "1"},
    {"queue_filter", SettingKind::Text, "All"},
};

// Compares the full name lists first, then looks up each row by name. The first step catches a
// setting that has no row here, which the row-by-row loop alone would never visit.
TEST(SettingsTest, EverySettingStartsWithItsKindAndDefault) {
  Settings settings(OsKind::Linux);
  std::vector<std::string> names;
  for (const auto& setting : settings.all()) names.push_back(setting->name());
  std::vector<std::string> expected;
  for (const auto& c : DEFAULTS) expected.emplace_back(c.name);
  // Both lists are sorted because the order of the settings is not part of what is checked.
  // Duplicates stay in, so a name registered twice makes the lists differ.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);  // no setting missing, none extra

  for (const auto& c : DEFAULTS) {
    const Setting* setting = settings.find(c.name);
    // Has to stop the test here, since the next lines dereference the pointer.
    ASSERT_NE(setting, nullptr) << c.name;
    EXPECT_EQ(setting->kind(), c.kind) << c.name;
    EXPECT_EQ(setting->text(), c.text) << c.name;
    // The kind's numeric value must equal the position of the held type in the value variant.
    // Reordering the SettingKind enumerators or the variant's alternatives without the other
    // breaks this.
    EXPECT_EQ(setting->value().index(), static_cast<size_t>(c.kind)) << c.name;
  }
}

// Each row writes one text and checks the result, the stored text and the notifications together.
// An accepted text may be stored in another form: "1" for audio_volume becomes "1.0" and "ON" for
// auto_crf becomes "true". A refused one must leave no trace.
TEST(SettingsTest, SetFromTextAcceptsWhatTheControlsOfferAndNothingElse) {
  struct Case {
    const char* name;
    const char* text;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {"video_preset", "Nvidia GPU 4K", "Nvidia GPU 4K"},
      {"video_preset", "AMD GPU 480p H264", "AMD GPU 480p H264"},
      {"video_preset", "Intel QSV 8K", "Intel QSV 8K"},
      {"video_preset", "Intel QSV 8K H264", nullptr},  // no Intel family with the H264 ending
      {"quality_preset", "Maximum Compression", "Maximum Compression"},
      {"quality_preset", "Extreme", nullptr},
      {"hdr_mode", "Preserve Source", "Preserve Source"},
      {"hdr_mode", "Convert to SDR", nullptr},
      {"encoder", "hevc_vaapi", "hevc_vaapi"},
      {"encoder", "hevc_videotoolbox", nullptr},  // macOS only
      {"preset", "p7", "p7"},                     // choices follow the encoder: free here
      {"resolution", "1280x720", "1280x720"},
      {"resolution", "1000x1000", nullptr},
      {"framerate", "29.97", "29.97"},
      {"audio_policy", "Compress Audio", "Compress Audio"},
      {"audio_policy", "Compact", nullptr},  // the internal value is not a label
      {"audio_channels", "5.1", "5.1"},
      {"audio_channels", "6", nullptr},
      {"audio_volume", "1.75", "1.75"},
      {"audio_volume", "1", "1.0"},
      {"audio_volume", "0.3", nullptr},
      {"audio_volume", "loud", nullptr},
      {"quality", "16", "16"},
      {"quality", "33", nullptr},
      {"quality", "22.5", nullptr},
      {"delay", "55", "55"},
      {"delay", "7", nullptr},  // the spin box steps by 5
      {"delay", "65", nullptr},
      {"max_retries", "10", "10"},
      {"max_retries", "-1", nullptr},
      {"concurrent_encodes", "8", "8"},
      {"concurrent_encodes", "0", nullptr},
      {"auto_crf", "no", "false"},
      {"auto_crf", "ON", "true"},
      {"auto_crf", "maybe", nullptr},
      {"clip_end", "12.5", "12.5"},
      {"clip_start", "-1", nullptr},
      {"video_bitrate_kbps", "4500", "4500"},
      {"folder_suffix", "_small", "_small"},
      {"upscale_ai_model", "AnimeVideo v3 (2\xC3\x97)", "AnimeVideo v3 (2\xC3\x97)"},
      {"upscale_ai_model", "realesrgan-x4plus", "realesrgan-x4plus"},
      {"upscale_ai_model", "my-model", nullptr},
      {"queue_filter", "Skipped", "Skipped"},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that a value accepted by one row, such as "1.75" for
    // audio_volume, is not the starting value of the next.
    Settings settings(OsKind::Linux);
    const std::string before = settings.at(c.name).text();
    int notified = 0;
    // Counts handler runs. An accepted write gives exactly one, even when the text equals the
    // default, as in the "realesrgan-x4plus" row.
    settings.at(c.name).subscribe([&](Setting&) { ++notified; });
    // An empty result means accepted; otherwise it holds the message.
    const auto error = settings.set_from_text(c.name, c.text);
    if (c.stored) {
      EXPECT_FALSE(error) << c.name << "=" << c.text << ": " << error.value_or("");
      EXPECT_EQ(settings.at(c.name).text(), c.stored) << c.name << "=" << c.text;
      EXPECT_EQ(notified, 1) << c.name;
    } else {
      // Asserted rather than expected because the next line reads the message. A failure here
      // therefore ends the whole test, and the remaining rows are not tried.
      ASSERT_TRUE(error) << c.name << "=" << c.text;
      EXPECT_NE(error->find(c.name), std::string::npos) << *error;
      // For example, refusing "0.3" for audio_volume must leave "1.0" in place.
      EXPECT_EQ(settings.at(c.name).text(), before) << c.name << "=" << c.text;
      EXPECT_EQ(notified, 0) << c.name;
    }
  }
}

// An unknown name is an error message from set_from_text but an exception from at. The encoder
// checks below read inverted: EXPECT_FALSE means no error came back, so the encoder is offered on
// that system.
TEST(SettingsTest, UnknownNameIsReportedAndEncoderChoicesFollowTheSystem) {
  Settings linux_settings(OsKind::Linux);
  auto error = linux_settings.set_from_text("no_such_setting", "1");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no_such_setting"), std::string::npos);
  EXPECT_THROW(linux_settings.at("no_such_setting"), std::out_of_range);

  Settings mac(OsKind::Mac);
  EXPECT_FALSE(mac.set_from_text("encoder", "hevc_videotoolbox"));
  EXPECT_TRUE(mac.set_from_text("encoder", "hevc_nvenc"));
  Settings windows(OsKind::Windows);
  EXPECT_FALSE(windows.set_from_text("encoder", "hevc_amf"));
  EXPECT_TRUE(windows.set_from_text("encoder", "hevc_vaapi"));
}

// One entry for "Custom" plus 6 families of 7 sizes gives 43. Counting families from 0, family f
// starts at index 1 + 7f and ends at 7 + 7f: the third starts at 15, the fifth ends at 35 and the
// sixth ends at 42.
TEST(SettingsTest, VideoPresetListIsCustomThenSixFamiliesOfSevenSizes) {
  const auto presets = video_preset_choices();
  ASSERT_EQ(presets.size(), 43u);
  EXPECT_EQ(presets[0], "Custom");
  EXPECT_EQ(presets[1], "CPU 480p");
  EXPECT_EQ(presets[7], "CPU 8K");
  EXPECT_EQ(presets[15], "Nvidia GPU 480p H264");
  EXPECT_EQ(presets[35], "AMD GPU 8K H264");
  EXPECT_EQ(presets[42], "Intel QSV 8K");
}

// The typed set converts between kinds: the text "18" becomes an integer, and the integer 1
// becomes the real "1.0". Text that cannot be read as the setting's kind throws.
TEST(SettingsTest, TypedSetConvertsToTheKindAndRefusesUnreadableText) {
  Settings settings(OsKind::Linux);
  settings.at("quality").set(std::string("18"));
  EXPECT_EQ(settings.integer("quality"), 18);
  settings.at("audio_volume").set(1LL);
  EXPECT_EQ(settings.at("audio_volume").text(), "1.0");
  settings.at("resolution").set(std::string("1920x1080"));
  EXPECT_EQ(settings.text("resolution"), "1920x1080");
  EXPECT_THROW(settings.at("quality").set(std::string("abc")), std::invalid_argument);
  EXPECT_THROW(settings.at("auto_crf").set(std::string("perhaps")), std::invalid_argument);
  // Still the 18 written above, not the default 22: the failed conversion neither stored anything
  // nor reset the setting.
  EXPECT_EQ(settings.integer("quality"), 18);
  EXPECT_TRUE(settings.boolean("auto_crf"));
}

// A write is not compared with the current value before it is announced, so three writes give
// three entries although the value changes once.
TEST(SettingHandlersTest, EveryWriteNotifiesAlsoOfTheSameValue) {
  Settings settings(OsKind::Linux);
  std::vector<std::string> seen;
  settings.at("encoder").subscribe([&](Setting& s) { seen.push_back(s.text()); });
  settings.at("encoder").set(std::string("libx265"));  // the value it already holds
  settings.at("encoder").set(std::string("libx264"));
  settings.at("encoder").set(std::string("libx264"));
  EXPECT_EQ(seen, (std::vector<std::string>{"libx265", "libx264", "libx264"}));
}

TEST(SettingHandlersTest, AValueCorrectedInsideAHandlerIsAnnouncedOnceTheHandlersReturn) {
  Settings settings(OsKind::Linux);
  Setting& hdr = settings.at("hdr_mode");
  // A bound control subscribed before the handler that pins the value: under a silent write-back
  // it would keep showing the refused value.
  std::vector<std::string> control_saw;
  hdr.subscribe([&](Setting& s) { control_saw.push_back(s.text()); });
  int pinning_runs = 0;
  hdr.subscribe([&](Setting& s) {
    ++pinning_runs;
    if (s.text() != "Preserve Source") s.set(std::string("Preserve Source"));
  });
  // The typed set takes this value although set_from_text refuses it for hdr_mode, which is what
  // gives the pinning handler something to correct.
  hdr.set(std::string("Convert to SDR"));
  EXPECT_EQ(hdr.text(), "Preserve Source");
  // In the first round the control sees "Convert to SDR", then the second handler writes the
  // pinned value without starting a nested round. The second round shows the control the corrected
  // value.
  EXPECT_EQ(control_saw, (std::vector<std::string>{"Convert to SDR", "Preserve Source"}));
  EXPECT_EQ(pinning_runs, 2);  // the second round finds nothing to correct and ends

  // Writing back the value just announced is no correction: one round only.
  control_saw.clear();
  int rounds = 0;
  const int token = hdr.subscribe([&](Setting& s) {
    ++rounds;
    s.set(s.text());
  });
  hdr.set(std::string("Preserve Source"));
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(control_saw, std::vector<std::string>{"Preserve Source"});
  hdr.unsubscribe(token);

  // Handlers that keep fighting over the value stop after a bounded number of rounds.
  Setting& quality = settings.at("quality");
  int fights = 0;
  quality.subscribe([&](Setting& s) {
    ++fights;
    // From 20 the value goes to 16, then 32, then 16 again, so each round leaves a new correction
    // and the handler never settles by itself. The checks below ask only for more than one round
    // and fewer than 100, not for an exact limit.
    s.set(s.integer() == 16 ? 32LL : 16LL);
  });
  quality.set(20LL);
  EXPECT_GT(fights, 1);
  EXPECT_LT(fights, 100);
}

// A write to a different setting runs that setting's handlers at once, inside the handler that
// made it.
TEST(SettingHandlersTest, WritesToOtherSettingsFromAHandlerNotifyThoseSettings) {
  Settings settings(OsKind::Linux);
  std::vector<std::string> order;
  settings.at("encoder").subscribe([&](Setting& s) {
    order.push_back("encoder=" + s.text());
    settings.at("video_preset").set(std::string("Custom"));
  });
  settings.at("video_preset").subscribe([&](Setting&) {
    order.push_back("video_preset");
    // Writing back to the setting whose handlers are still running is stored silently, then
    // announced once they have returned.
    settings.at("encoder").set(std::string("hevc_nvenc"));
  });
  settings.at("encoder").set(std::string("libx264"));
  // The first two entries come from the libx264 round, during which hevc_nvenc is stored. The
  // second encoder round announces it and sets video_preset again. That handler writes hevc_nvenc
  // once more, which equals the value just announced, so the exchange ends after four entries.
  EXPECT_EQ(order, (std::vector<std::string>{"encoder=libx264", "video_preset",
                                             "encoder=hevc_nvenc", "video_preset"}));
  EXPECT_EQ(settings.text("encoder"), "hevc_nvenc");
}

TEST(SettingHandlersTest, UnsubscribeAndAThrowingHandlerLeaveTheSettingUsable) {
  Settings settings(OsKind::Linux);
  Setting& quality = settings.at("quality");
  int calls = 0;
  const int token = quality.subscribe([&](Setting&) { ++calls; });
  quality.set(20LL);
  quality.unsubscribe(token);
  quality.set(21LL);
  // Only the write of 20 was counted; 21 came after the unsubscribe.
  EXPECT_EQ(calls, 1);

  const int failing = quality.subscribe([](Setting&) { throw std::runtime_error("handler"); });
  EXPECT_THROW(quality.set(24LL), std::runtime_error);
  // The value is stored before the handlers run, so an exception from one reaches the caller of
  // set but does not undo the write.
  EXPECT_EQ(quality.integer(), 24);
  // Must go before the next write, which would otherwise throw again.
  quality.unsubscribe(failing);
  quality.subscribe([&](Setting&) { ++calls; });
  quality.set(25LL);  // still announced: the failed round did not leave it silenced
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace trevana
