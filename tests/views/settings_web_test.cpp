/*
 * Drives the settings web the way the window does and checks which linked settings, control
 * states, labels and hints follow from an edit. Most tests build a fresh Web, call start(), push
 * edits through change() and then read the settings and the observables of SettingsWeb. Expected
 * rates come from compute_quality_plan with the inputs the web should have used, so the tests
 * check the wiring and not the formula. The preview source decides which video those rates are
 * for, so a test that needs a certain source installs it before start(). The last tests check that
 * choice of source by itself.
 */
#include "views/settings_web.h"

#include <gtest/gtest.h>

#include "app/activity_log.h"
#include "app/ui_tasks.h"
#include "engine/encoder_presets.h"
#include "engine/plan.h"
#include "engine/settings.h"
#include "policy/quality_plan.h"
#include "policy/rate_plan.h"
#include "queue/queue_model.h"
#include "support/recording_host.h"
#include "support/test_env.h"
#include "views/preview_source.h"

namespace trevana {
namespace {

using json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// The settings web as the window has it: every setting, the speed lists of the installed ffmpeg,
// a queue as the preview source, and a counter of the state-file saves.
struct Web {
  // The system matters because one preset name can mean different encoders: "AMD GPU 1080p H264"
  // gives h264_amf on Windows and h264_vaapi on Linux.
  explicit Web(OsKind os = OsKind::Linux) : settings(os) {}

  // Members are built in this order and destroyed in reverse. Each one is made from those above
  // it, so ui needs host, logs needs both, and web comes last because it is handed nearly all of
  // them.
  test::RecordingHost host;
  UiTaskQueue ui{&host};
  ActivityLog logs{ui, host};
  Settings settings;
  QueueManager queue;
  EncoderPresets presets{test::ffmpeg_path(), logs};
  PreviewSource preview{queue, settings};
  int saves = 0;
  // The save callback captures this, so a Web has to stay where it was built. In a copy the
  // callback would still count into the old object.
  SettingsWeb web{{settings, logs, presets, preview, [this] { ++saves; }}};

  // Runs the start-up sequence without the encoder check. Whatever must influence the first
  // calculation, such as the preview record, has to be set before this call.
  Web& start() {
    web.run_startup_sequence(/*check_encoders=*/false);
    return *this;
  }
  std::string text(std::string_view name) const { return settings.text(name); }
  // A change made in the window's control of that setting.
  void change(std::string_view name, std::string_view value) {
    // apply_user_change returns an error text when it refuses a value and nothing on success. The
    // ASSERT leaves change() only, so after a refusal the calling test carries on and its later
    // checks may fail as well.
    const auto error = web.apply_user_change(name, value);
    ASSERT_FALSE(error) << name << "=" << value << ": " << *error;
  }
};

// A source whose first audio track has six channels.
json six_channel_source(std::string codec = "ac3") {
  // The two tracks differ in channels and sample rate, so an expected "44100" shows that the
  // policy read the first track and not the second.
  return {{"codec", "h264"},
          {"width", 1280},
          {"height", 720},
          {"display_width", 1280},
          {"display_height", 720},
          {"fps", 25.0},
          {"bitrate", 6000000},
          {"bit_depth", 8},
          {"is_hdr", false},
          {"audio_streams",
           json::array({{{"codec_name", codec}, {"channels", 6}, {"sample_rate", "44100"}},
                        {{"codec_name", "aac"}, {"channels", 2}, {"sample_rate", "48000"}}})}};
}

TEST(SettingsWebStartup, TheDefaultQualityPresetFillsTheRatesFromThePreviewSource) {
  Web w;
  w.start();
  // No queued source: the stand-in is 1920x1080 for "Original".
  const ProbeRecord substitute = substitute_preview_record("Original");
  // These arguments repeat the start-up defaults checked below (Balanced, Original, libx265,
  // fast). If one of the defaults changes, this call has to change with it.
  const QualityPlan plan =
      *compute_quality_plan(substitute, "Balanced", "Original", true, "libx265", "fast");
  EXPECT_EQ(w.text("quality"), "21");
  EXPECT_EQ(w.text("auto_crf"), "false");
  // A named quality preset works through bitrates, so it puts the rate mode on "Custom". That is
  // why the CRF slider is off below and the rate fields are open, although "quality" still holds
  // 21.
  EXPECT_EQ(w.text("video_rate_mode"), "Custom");
  EXPECT_EQ(w.text("video_bitrate_kbps"), std::to_string(plan.bitrate));
  EXPECT_EQ(w.text("video_maxrate_kbps"), std::to_string(plan.maxrate));
  EXPECT_EQ(w.text("video_bufsize_kbps"), std::to_string(plan.bufsize));
  // Its own writes are not user edits; the start-up hardware target does not run.
  EXPECT_EQ(w.text("quality_preset"), "Balanced");
  EXPECT_EQ(w.text("video_preset"), "Custom");
  EXPECT_EQ(w.text("encoder"), "libx265");
  EXPECT_EQ(w.text("preset"), "fast");
  // The default audio policy locks the audio details; no source means no codec to copy.
  EXPECT_EQ(w.text("audio_policy"), "Auto — Copy if Compatible");
  EXPECT_EQ(w.text("audio_codec"), "aac");
  EXPECT_EQ(w.text("audio_bitrate"), "256k");
  EXPECT_EQ(w.text("audio_channels"), "Original");

  SettingsWeb& web = w.web;
  EXPECT_FALSE(web.crf_slider_enabled.value());
  EXPECT_EQ(web.quality_label.value(), "n/a (bitrate control)");
  EXPECT_TRUE(web.rate_entries_enabled.value());
  EXPECT_FALSE(web.audio_details_enabled.value());
  EXPECT_FALSE(web.normalize_audio_enabled.value());
  EXPECT_TRUE(web.remove_audio_enabled.value());
  for (OptionTab tab : OPTION_TABS) EXPECT_TRUE(web.tab_enabled(tab).value());
  EXPECT_EQ(web.speed_choices.value(), (Texts{"ultrafast", "superfast", "veryfast", "faster",
                                              "fast", "medium", "slow", "slower", "veryslow"}));
  EXPECT_EQ(web.smart_preset_hint.value(), "Applies: Original, speed fast (1.10×), " +
                                               std::to_string(plan.bitrate) + "k target, " +
                                               std::to_string(plan.maxrate) +
                                               "k max, source bit depth, source HDR preserved");
  EXPECT_EQ(web.audio_policy_hint.value(),
            "Copies compatible tracks; otherwise uses AAC at 256k with original channels.");
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test.
  // The numbers after the prefix are left open.
  EXPECT_EQ(web.video_rate_hint.value().rfind("Auto BR/Max/Buf: ", 0), 0u);
  EXPECT_EQ(w.saves, 0);  // nothing wrote the Default Output
}

TEST(SettingsWebPresets, NamedVideoPresetsSetEncoderSizeTargetAndContainerPerSystem) {
  // The target has its own column because it can't be read off the preset name: "Intel QSV 1440p"
  // belongs to the target "Intel GPU".
  struct Case {
    OsKind os;
    const char* preset;
    const char* encoder;
    const char* resolution;
    const char* target;
  };
  const Case cases[] = {
      {OsKind::Linux, "Nvidia GPU 4K", "hevc_nvenc", "3840x2160", "Nvidia GPU"},
      {OsKind::Windows, "AMD GPU 1080p H264", "h264_amf", "1920x1080", "AMD GPU"},
      {OsKind::Linux, "AMD GPU 1080p H264", "h264_vaapi", "1920x1080", "AMD GPU"},
      {OsKind::Mac, "AMD GPU 8K", "hevc_vaapi", "7680x4320", "AMD GPU"},
      {OsKind::Linux, "CPU 480p", "libx265", "640x480", "CPU"},
      {OsKind::Windows, "Nvidia GPU 720p H264", "h264_nvenc", "1280x720", "Nvidia GPU"},
      {OsKind::Linux, "Intel QSV 1440p", "hevc_qsv", "2560x1440", "Intel GPU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    Web w(c.os);
    w.start();
    // Frame rate and container are moved off the values a preset writes. "Original" and "mp4"
    // further down can then come only from the preset and not from the defaults.
    w.change("framerate", "30");
    w.change("output_format", "mkv");
    w.change("video_rate_mode", "Custom");
    // Chosen after the rate mode, because an edit of the rate mode can flip the quality preset to
    // "Custom".
    w.change("quality_preset", "High Quality");
    w.change("video_preset", c.preset);
    EXPECT_EQ(w.text("video_preset"), c.preset);  // not flipped by its own writes
    EXPECT_EQ(w.text("encoder"), c.encoder);
    EXPECT_EQ(w.text("resolution"), c.resolution);
    EXPECT_EQ(w.text("hardware_target"), c.target);
    EXPECT_EQ(w.text("gpu_decode_scale"), std::string(c.target) == "Nvidia GPU" ? "true" : "false");
    EXPECT_EQ(w.text("framerate"), "Original");
    EXPECT_EQ(w.text("output_format"), "mp4");
    EXPECT_EQ(w.text("quality_preset"), "High Quality");
    // The rates are derived again for the new encoder and size.
    const ProbeRecord source = substitute_preview_record(c.resolution);
    // The speed is read back and not assumed: the encoder change may have replaced "fast", and the
    // plan depends on the speed.
    const QualityPlan plan = *compute_quality_plan(source, "High Quality", c.resolution, true,
                                                   c.encoder, w.text("preset"));
    EXPECT_EQ(w.text("video_bitrate_kbps"), std::to_string(plan.bitrate));
    EXPECT_EQ(w.text("video_rate_mode"), "Custom");
    // The speed is one the new encoder offers.
    const Texts& speeds = w.web.speed_choices.value();
    EXPECT_NE(std::find(speeds.begin(), speeds.end(), w.text("preset")), speeds.end())
        << w.text("preset");
  }

  // "Custom" changes nothing.
  Web w;
  // A fresh web already shows "Custom", so mkv is the telltale here: a named preset would have put
  // the container back to mp4.
  w.start();
  w.change("output_format", "mkv");
  w.change("video_preset", "Custom");
  EXPECT_EQ(w.text("output_format"), "mkv");
  EXPECT_EQ(w.text("encoder"), "libx265");
}

TEST(SettingsWebPresets, AHardwareTargetAppliesIts1080pPreset) {
  Web w;
  w.start();
  // One edit runs through a chain: the target picks its 1080p video preset, and that preset writes
  // encoder, size, decode flag and container. None of these writes may count as a hand edit, or
  // the preset would read "Custom" at once.
  w.change("hardware_target", "Intel GPU");
  EXPECT_EQ(w.text("video_preset"), "Intel QSV 1080p");
  EXPECT_EQ(w.text("encoder"), "hevc_qsv");
  EXPECT_EQ(w.text("resolution"), "1920x1080");
  EXPECT_EQ(w.text("gpu_decode_scale"), "false");
  EXPECT_EQ(w.text("output_format"), "mp4");

  w.change("hardware_target", "Nvidia GPU");
  EXPECT_EQ(w.text("video_preset"), "Nvidia GPU 1080p");
  EXPECT_EQ(w.text("encoder"), "hevc_nvenc");
  EXPECT_EQ(w.text("gpu_decode_scale"), "true");
  EXPECT_EQ(w.text("preset"), "Auto");  // "fast" is no NVENC speed
  // The flag has to be down again once the preset is applied, because the encoder edit below must
  // count as a hand edit.
  EXPECT_FALSE(w.web.suppress_custom_detection());
  // Auto on NVENC shows the speed the quality preset picks.
  EXPECT_NE(w.web.smart_preset_hint.value().find("speed Auto→P5 (1.00×)"), std::string::npos)
      << w.web.smart_preset_hint.value();

  // Picking an encoder by hand afterwards is a custom choice; the speed list follows it.
  w.change("encoder", "libx264");
  EXPECT_EQ(w.text("video_preset"), "Custom");
  // The speed was "Auto", which libx264 does not offer, so it falls back to "medium".
  EXPECT_EQ(w.text("preset"), "medium");
  EXPECT_EQ(w.web.speed_choices.value().front(), "ultrafast");

  // A speed typed in another case takes the list's spelling.
  w.change("encoder", "hevc_nvenc");
  w.change("preset", "p4");
  EXPECT_EQ(w.text("preset"), "P4");
}

// Each hand edit flips the preset that governs it to "Custom", and only that one.
TEST(SettingsWebCustomDetection, HandEditsFlipTheirGoverningPreset) {
  // The three flags say which of the video, quality and audio presets must read "Custom" after the
  // edit.
  struct Case {
    const char* setting;
    const char* value;
    bool video_custom;
    bool quality_custom;
    bool audio_custom;
  };
  // The rate mode and auto CRF belong to two presets and flip both. A rate number or the CRF flips
  // quality alone, while encoder, speed, size, container and frame rate flip video alone. Changing
  // the audio policy to another named one is a choice of preset and not an edit below it, so
  // nothing flips.
  const Case cases[] = {
      {"video_bitrate_kbps", "5000", false, true, false},
      {"video_maxrate_kbps", "9000", false, true, false},
      {"video_bufsize_kbps", "18000", false, true, false},
      {"video_rate_mode", "Auto", true, true, false},
      {"auto_crf", "true", true, true, false},
      {"quality", "20", false, true, false},
      {"encoder", "libx264", true, false, false},
      {"preset", "slow", true, false, false},
      {"resolution", "1280x720", true, false, false},
      {"output_format", "mkv", true, false, false},
      {"framerate", "25", true, false, false},
      {"preserve_aspect_ratio", "false", false, false, false},
      {"audio_codec", "mp3", false, false, true},
      {"audio_bitrate", "320k", false, false, true},
      {"sample_rate", "44100", false, false, true},
      {"audio_channels", "2", false, false, true},
      {"audio_volume", "1.5", false, false, true},
      {"normalize_audio", "true", false, false, true},
      {"audio_policy", "Compress Audio", false, false, false},
      {"force_10bit", "true", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + "=" + c.value);
    Web w;
    w.start();
    // After start the video preset is "Custom" already, and a flip could not be seen. A named
    // preset has to be in place first.
    w.change("video_preset", "CPU 1080p");
    ASSERT_EQ(w.text("video_preset"), "CPU 1080p");
    w.change(c.setting, c.value);
    EXPECT_EQ(w.text(c.setting), c.value);
    // Comparing two booleans tests both directions: a missing flip fails, and so does one that
    // should not have happened.
    EXPECT_EQ(w.text("video_preset") == "Custom", c.video_custom);
    EXPECT_EQ(w.text("quality_preset") == "Custom", c.quality_custom);
    EXPECT_EQ(w.text("audio_policy") == "Custom", c.audio_custom);
    EXPECT_EQ(w.web.audio_details_enabled.value(), c.audio_custom);
  }
}

TEST(SettingsWebCustomDetection, EditedRatesStayAndTheHintFollowsTheEncoder) {
  Web w;
  w.start();
  w.change("video_bitrate_kbps", "3333");
  EXPECT_EQ(w.text("quality_preset"), "Custom");
  EXPECT_EQ(w.text("video_bitrate_kbps"), "3333");  // not recalculated away
  // Kept before the encoder changes. With the quality preset on "Custom" the switch to NVENC must
  // not derive the rates again, so the hint has to show this same number next to 3333k.
  const std::string maxrate = w.text("video_maxrate_kbps");
  // A software encoder shows its CRF, whatever the rate mode.
  EXPECT_NE(w.web.smart_preset_hint.value().find(", CRF 21, "), std::string::npos)
      << w.web.smart_preset_hint.value();
  w.change("encoder", "hevc_nvenc");
  EXPECT_NE(w.web.smart_preset_hint.value().find(", 3333k target, " + maxrate + "k max, "),
            std::string::npos)
      << w.web.smart_preset_hint.value();
}

TEST(SettingsWebCrf, SliderAndLabelFollowRateModeEncoderAndAuto) {
  struct Case {
    const char* encoder;
    const char* rate_mode;
    const char* auto_crf;
    bool slider_enabled;
    const char* label;  // "{auto}" stands for the recommended CRF followed by " auto"
  };
  // The slider is open in the first row alone: software encoder, rate mode Auto, auto CRF off.
  // Bitrate control outranks auto CRF, so h264_vaapi with auto CRF on reads "n/a (bitrate
  // control)" and not a number with " auto".
  const Case cases[] = {
      {"libx265", "Auto", "false", true, "21"},
      {"libx265", "Auto", "true", false, "{auto}"},
      {"libx265", "Custom", "false", false, "n/a (bitrate control)"},
      {"libx265", "Custom", "true", false, "n/a (bitrate control)"},
      {"hevc_nvenc", "Auto", "false", false, "n/a (bitrate control)"},
      {"h264_vaapi", "Auto", "true", false, "n/a (bitrate control)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + c.rate_mode + " auto=" + c.auto_crf);
    Web w;
    w.start();
    // Puts quality on "Custom" first, so that no named preset derives the rates again when the
    // encoder changes.
    w.change("quality_preset", "Custom");
    w.change("encoder", c.encoder);
    w.change("video_rate_mode", c.rate_mode);
    w.change("auto_crf", c.auto_crf);
    EXPECT_EQ(w.web.crf_slider_enabled.value(), c.slider_enabled);
    std::string label = c.label;
    // The placeholder avoids a fixed number in the table. If the recommendation were 20, the
    // setting would have to read "20" and the label "20 auto".
    if (label == "{auto}") {
      // The recommended CRF for the 1920x1080 stand-in is written to the setting.
      const int crf = recommended_auto_crf_for(1920, 1080, c.encoder);
      EXPECT_EQ(w.text("quality"), std::to_string(crf));
      label = std::to_string(crf) + " auto";
    }
    EXPECT_EQ(w.web.quality_label.value(), label);
  }

  // Moving the slider updates the label.
  Web w;
  w.start();
  // Start leaves the rate mode on "Custom", where the slider is off. With libx265, Auto turns that
  // round: the slider opens and the rate fields close.
  w.change("video_rate_mode", "Auto");
  w.change("quality", "27");
  EXPECT_EQ(w.web.quality_label.value(), "27");
  EXPECT_TRUE(w.web.crf_slider_enabled.value());
  EXPECT_FALSE(w.web.rate_entries_enabled.value());
}

TEST(SettingsWebAudio, PoliciesWithASixChannelPreviewSource) {
  struct Case {
    const char* policy;
    const char* container;
    json source;
    const char* codec;
    const char* bitrate;
    const char* channels;
    const char* sample_rate;
    const char* hint;
  };
  const Case cases[] = {
      {"Compress Audio", "mp4", six_channel_source(), "aac", "256k", "Original", "44100",
       "Re-encodes tracks as AAC at 256k with original channels for smaller files."},
      {"Compress Audio", "mp4", substitute_preview_record("Original").to_json(), "aac", "128k",
       "Original", "48000",
       "Re-encodes tracks as AAC at 128k with original channels for smaller files."},
      {"Auto — Copy if Compatible", "mp4", six_channel_source("ac3"), "aac", "384k", "Original",
       "44100", "Copies compatible tracks; otherwise uses AAC at 384k with original channels."},
      {"Auto — Copy if Compatible", "mkv", six_channel_source("ac3"), "copy", "384k", "Original",
       "44100", "Copies compatible tracks; otherwise uses COPY at 384k with original channels."},
      {"Copy Original Tracks", "mp4", six_channel_source(), "copy", "256k", "Original", "44100",
       "Copies every audio track without quality loss or size reduction."},
      {"Custom", "mp4", six_channel_source(), "aac", "256k", "Original", "44100",
       "Uses the codec, bitrate, sample-rate, channel, volume, and normalization settings "
       "below."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " " + c.container + " " + c.source.dump());
    Web w;
    // Installed before start(), so that the start-up calculation already sees this source.
    w.preview.use_record(ProbeRecord::from_json(c.source));
    w.start();
    // The container goes first because the codec that Auto picks depends on it.
    w.change("output_format", c.container);
    w.change("audio_policy", "Compress Audio");  // a known state before the policy under test
    w.change("audio_policy", c.policy);
    EXPECT_EQ(w.text("audio_policy"), c.policy);
    EXPECT_EQ(w.text("audio_codec"), c.codec);
    EXPECT_EQ(w.text("audio_bitrate"), c.bitrate);
    EXPECT_EQ(w.text("audio_channels"), c.channels);
    EXPECT_EQ(w.text("sample_rate"), c.sample_rate);
    EXPECT_EQ(w.web.audio_policy_hint.value(), c.hint);
    const bool custom = std::string(c.policy) == "Custom";
    EXPECT_EQ(w.web.audio_details_enabled.value(), custom);
    EXPECT_EQ(w.web.normalize_audio_enabled.value(), custom);
    // The marker must be down once the policy is applied, also after "Custom".
    EXPECT_FALSE(w.web.applying_audio_policy());
  }
}

TEST(SettingsWebAudio, AudioOnlyLocksFiveTabsAndRemoveAudio) {
  Web w;
  w.start();
  std::vector<OptionTab> fronted;
  // Subscribed after start, and the list counts notifications. The single entry expected below
  // shows that subscribing itself reports nothing.
  w.web.tab_to_front.subscribe([&](const OptionTab& tab) { fronted.push_back(tab); });
  // Switched on first so that audio-only has something to undo: with the audio removed as well, no
  // track would be left to write.
  w.change("remove_audio", "true");
  w.change("audio_only", "true");
  for (OptionTab tab : OPTION_TABS) {
    const bool locked = tab == OptionTab::Trim || tab == OptionTab::Skips ||
                        tab == OptionTab::Video || tab == OptionTab::Upscale ||
                        tab == OptionTab::Subtitles;
    EXPECT_EQ(w.web.tab_enabled(tab).value(), !locked) << option_tab_title(tab);
  }
  EXPECT_EQ(fronted, std::vector<OptionTab>{OptionTab::Audio});
  EXPECT_EQ(w.text("remove_audio"), "false");
  EXPECT_FALSE(w.web.remove_audio_enabled.value());

  w.change("audio_only", "false");
  for (OptionTab tab : OPTION_TABS) EXPECT_TRUE(w.web.tab_enabled(tab).value());
  EXPECT_TRUE(w.web.remove_audio_enabled.value());
  EXPECT_EQ(fronted.size(), 1u);  // the Audio tab stays where it is

  // Every switch-on brings the tab to the front again, also when nothing else changed.
  w.change("audio_only", "true");
  // The tab value is Audio both times. The observable therefore has to report equal values too,
  // and one that skips repeats would fail here.
  EXPECT_EQ(fronted.size(), 2u);
}

TEST(SettingsWebOutputRules, ControlsThatOnlyMatterWithTheirOptionFollowIt) {
  Web w;
  w.start();
  EXPECT_FALSE(w.web.full_decode_enabled.value());
  EXPECT_FALSE(w.web.min_saving_enabled.value());
  // Each delete option is tried alone, so either of them is enough to open the full decode
  // control, and switching it off closes the control again.
  for (const char* option : {"delete_input_file", "delete_original"}) {
    w.change(option, "true");
    EXPECT_TRUE(w.web.full_decode_enabled.value()) << option;
    w.change(option, "false");
    EXPECT_FALSE(w.web.full_decode_enabled.value()) << option;
  }
  w.change("keep_only_if_smaller", "true");
  EXPECT_TRUE(w.web.min_saving_enabled.value());
  // Calls the web directly because change() would fail the test on a refusal. A returned error
  // counts as true, and the old value 5 stays.
  EXPECT_TRUE(w.web.apply_user_change("min_saving_percent", "95"));  // out of range: refused
  EXPECT_EQ(w.text("min_saving_percent"), "5");
}

TEST(SettingsWebHdr, SdrToHdr10RaisesTheBitDepthAndTheModeStaysPinned) {
  Web w;
  w.start();
  // The link works one way: switching HDR10 on raises the bit depth, and switching it off does not
  // lower it again.
  w.change("sdr_to_hdr10", "true");
  EXPECT_EQ(w.text("force_10bit"), "true");
  EXPECT_NE(w.web.smart_preset_hint.value().find("10-bit minimum, SDR→HDR10 enabled"),
            std::string::npos)
      << w.web.smart_preset_hint.value();
  w.change("sdr_to_hdr10", "false");
  EXPECT_EQ(w.text("force_10bit"), "true");  // left as it is
  EXPECT_NE(w.web.smart_preset_hint.value().find("10-bit minimum, source HDR preserved"),
            std::string::npos);

  // A restored plan's mode is put back, and a bound control sees the value the setting holds.
  std::vector<std::string> shown;
  // The value is set on the setting itself, past apply_user_change. Subscribers may see the
  // refused mode for a moment, so only the last text reported is checked.
  w.settings.at("hdr_mode").subscribe([&](Setting& s) { shown.push_back(s.text()); });
  w.settings.at("hdr_mode").set(std::string("Convert to SDR"));
  EXPECT_EQ(w.text("hdr_mode"), "Preserve Source");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Preserve Source");
}

TEST(SettingsWebOutput, DefaultOutputWritesSaveAndTheChooserMayBeCancelled) {
  Web w;
  w.start();
  w.change("dest_folder", "/a");
  w.change("dest_folder", "/ab");
  EXPECT_EQ(w.saves, 2);  // every keystroke
  // An empty optional stands for a cancelled chooser: browse_dest returns false, keeps the folder
  // and saves nothing. A chosen path counts as one more write, which takes the count from 2 to 3.
  EXPECT_FALSE(w.web.browse_dest([] { return std::optional<std::string>(); }));
  EXPECT_EQ(w.text("dest_folder"), "/ab");
  EXPECT_EQ(w.saves, 2);
  EXPECT_TRUE(w.web.browse_dest([] { return std::optional<std::string>("/chosen"); }));
  EXPECT_EQ(w.text("dest_folder"), "/chosen");
  EXPECT_EQ(w.saves, 3);
}

TEST(SettingsWebChanges, RefusedValuesChangeNothing) {
  Web w;
  w.start();
  // The whole plan is compared at the end, so a refused value that changed some other setting on
  // its way would show up too.
  const json before = snapshot_plan(w.settings);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"no_such_setting", "1"},
           {"quality", "40"},
           {"audio_policy", "Compact"},  // the internal value is no label
           {"preset", "P4"},             // not a speed of libx265
           {"auto_crf", "maybe"}}) {
    const auto error = w.web.apply_user_change(name, value);
    ASSERT_TRUE(error) << name;
    // The message has to name the setting at fault. A refused speed names the encoder instead,
    // because "P4" is wrong only for libx265.
    EXPECT_NE(error->find(name == "preset" ? std::string("libx265") : name), std::string::npos)
        << *error;
  }
  EXPECT_EQ(snapshot_plan(w.settings), before);
}

// The web is not started here: the preview source works from the queue and the settings alone.
TEST(PreviewSourceTest, FirstSelectedItemInQueueOrderElseFirstElseTheSubstitute) {
  Web w;
  const json wide = {{"width", 3840}, {"height", 2160}, {"codec", "hevc"}};
  const json small = {{"width", 640}, {"height", 360}, {"codec", "h264"}};
  QueueItem a, b, c;
  a.src_path = "/a.mp4";
  a.src_info = QuickRecord::from_json(wide);
  b.src_path = "/b.mp4";
  b.src_info = QuickRecord::from_json(small);
  c.src_path = "/c.mp4";  // no probe record
  const long long ida = w.queue.add_item(a).id;
  const long long idb = w.queue.add_item(b).id;
  const long long idc = w.queue.add_item(c).id;

  EXPECT_EQ(w.preview.preset_preview_probe(), ProbeRecord::from_json(wide));  // the first item
  // Item c is listed first but stands after b in the queue, so b is the one previewed.
  std::vector<long long> selected = {idc, idb};        // the selection comes in any order
  // The lambda captures the list by reference, so the later assignment to selected takes effect
  // without another use_queue call.
  w.preview.use_queue([&] { return selected; });
  EXPECT_EQ(w.preview.preset_preview_probe(), ProbeRecord::from_json(small));
  selected = {idc};
  w.settings.at("resolution").set(std::string("1280x720"));
  const ProbeRecord substitute = w.preview.preset_preview_probe();
  EXPECT_EQ(substitute, substitute_preview_record("1280x720"));
  EXPECT_EQ(substitute.width, 1280);
  EXPECT_EQ(substitute.display_height, 720);
  EXPECT_EQ(substitute.fps, 30.0);
  EXPECT_FALSE(substitute.is_hdr);
  EXPECT_EQ(substitute.bit_depth, 8);
  EXPECT_EQ(substitute.audio_streams, json::array());
  (void)ida;

  // The command line: a file's record, or always the substitute.
  w.preview.use_record(ProbeRecord::from_json(small));
  EXPECT_EQ(w.preview.preset_preview_probe(), ProbeRecord::from_json(small));
  // Drops the record set above and does not return to the queue: the width is 1920, while the
  // first queued item is 3840 wide.
  w.preview.use_substitute();
  w.settings.at("resolution").set(std::string("Original"));
  EXPECT_EQ(w.preview.preset_preview_probe().width, 1920);
}

TEST(SettingsWebPreview, TheSelectedSourceDrivesTheQualityRates) {
  Web w;
  QueueItem item;
  item.src_path = "/small.mp4";
  item.src_info = QuickRecord::from_json(json{{"width", 640},
                                              {"height", 360},
                                              {"display_width", 640},
                                              {"display_height", 360},
                                              {"fps", 25.0},
                                              {"codec", "h264"}});
  const long long id = w.queue.add_item(item).id;
  // Has to be in place before start(), because the start-up sequence computes the rates from the
  // selected item.
  w.preview.use_queue([id] { return std::vector<long long>{id}; });
  w.start();
  const QualityPlan plan = *compute_quality_plan(item.src_info.probe_record(), "Balanced",
                                                 "Original", true, "libx265", "fast");
  EXPECT_EQ(w.text("video_bitrate_kbps"), std::to_string(plan.bitrate));
  EXPECT_NE(plan.bitrate, compute_quality_plan(substitute_preview_record("Original"), "Balanced",
                                               "Original", true, "libx265", "fast")
                              ->bitrate);
}

}  // namespace
}  // namespace trevana
