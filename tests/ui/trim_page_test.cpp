#include "ui/options/trim_page.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QSignalSpy>

#include "engine/settings.h"
#include "engine/trim.h"
#include "options_page_test_access.h"
#include "qt_app.h"
#include "support/test_env.h"
#include "ui/options/options_view.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using test::qt_app;

// The application comes first and app last, so widgets have an application from the start and app
// is destroyed before its root. The root is not shown; the tests read and set the controls
// directly.
struct Window {
  bool qt_ready = (qt_app(), true);
  test::TempDir config;
  QMainWindow root;
  std::unique_ptr<TrevanaWindow> app;
  Window() {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app = std::make_unique<TrevanaWindow>(&root, AppCore::Options{test::install_dir()});
  }
  TrimPage& trim() { return *app->options_view->pages.trim; }
  Settings& settings() { return app->core->settings; }
  void load(const std::filesystem::path& file) {
    // The spy is in place before the load starts, so the signal cannot be missed, and a new spy
    // for each load makes the expected count 1 even on a second load.
    QSignalSpy loaded(&trim(), &TrimPage::clip_source_loaded);
    trim().load_clip_source(QString::fromStdString(file.string()));
    // The probe runs on a worker: the page answers meanwhile.
    EXPECT_TRUE(trim().probing());
    EXPECT_FALSE(OptionsPageTestAccess::widgets(trim()).pick_button->isEnabled());
    // A timeout here ends only load(); the calling test goes on and its own checks run.
    ASSERT_TRUE(test::process_events_until([&] { return loaded.count() == 1; }));
  }
};

TEST(TrimPage, ASourceSetsTheRangeAndTheSlidersWriteStartAndEndInHalfSeconds) {
  Window w;
  const auto clip = test::media::sdr_h264_long(3.0);
  w.load(clip);
  TrimPage& trim = w.trim();
  const auto& controls = OptionsPageTestAccess::widgets(trim);
  const double duration = trim.clip_duration();
  ASSERT_GT(duration, 2.9);
  // int() cuts while the one-decimal text rounds: 2.97 would read 00:00:02 and 3.0 seconds. The
  // fixed 0 before %1 suits clips under ten seconds.
  EXPECT_EQ(controls.clip_info_label->text(), QString("Duration: 00:00:0%1 (%2 seconds)")
                                                  .arg(int(duration))
                                                  .arg(QString::number(duration, 'f', 1)));
  EXPECT_EQ(w.settings().text("clip_source_file"), clip.string());
  // The end keeps the full duration and is not rounded to a slider step.
  EXPECT_EQ(w.settings().real("clip_end"), duration);
  // Two steps for each whole second: a duration of 3.02 gives a maximum of 6.
  EXPECT_EQ(controls.clip_start_scale->maximum(), 2 * int(duration));
  EXPECT_EQ(controls.clip_end_scale->value(), controls.clip_end_scale->maximum());
  EXPECT_TRUE(controls.pick_button->isEnabled());

  controls.clip_start_scale->setValue(3);  // 1.5 s
  EXPECT_EQ(w.settings().real("clip_start"), 1.5);
  EXPECT_EQ(controls.clip_start_entry->text(), "00:00:01.500");
  // An end before the start becomes the start, in the setting and on the end slider.
  controls.clip_end_scale->setValue(1);
  // Step 1 means 0.5 s, which lies before the start of 1.5 s.
  EXPECT_EQ(w.settings().real("clip_end"), 1.5);
  EXPECT_EQ(controls.clip_end_scale->value(), 3);
  EXPECT_EQ(controls.clip_end_entry->text(), "00:00:01.500");
  // An end of 0 shows the source's duration.
  w.settings().at("clip_start").set(0.0);
  // The start was put back to 0 first; at 1.5 it would have lifted this end to 1.5 as above.
  controls.clip_end_scale->setValue(0);
  EXPECT_EQ(controls.clip_end_entry->text(), QString::fromStdString(format_clip_time(duration)));
}

TEST(TrimPage, TimesCanBeTypedToTheMillisecond) {
  Window w;
  w.load(test::media::sdr_h264_long(3.0));
  TrimPage& trim = w.trim();
  const auto& controls = OptionsPageTestAccess::widgets(trim);
  // Kept to check at the end that a valid time brings this note back after an error.
  const QString note = controls.range_note_label->text();
  EXPECT_TRUE(note.contains("files you queue from now on")) << note.toStdString();

  controls.clip_start_entry->setText("00:00:01.250");
  trim.apply_typed_start(controls.clip_start_entry->text());
  // The slider can only sit on 1.5 s here, and moving it there must not write 1.5 over the typed
  // 1.25.
  EXPECT_EQ(w.settings().real("clip_start"), 1.25);
  EXPECT_EQ(controls.clip_start_scale->value(), 3);  // the nearest half second (2.5 steps, rounded)
  trim.apply_typed_end("0:02,5");  // mm:ss with a decimal comma
  EXPECT_EQ(w.settings().real("clip_end"), 2.5);
  EXPECT_EQ(controls.clip_end_entry->text(), "00:00:02.500");
  // Past the source's end: the end of the source.
  trim.apply_typed_end("1:00:00");
  // One hour is cut to the clip's roughly three seconds.
  EXPECT_EQ(w.settings().real("clip_end"), trim.clip_duration());
  // Not a time: nothing changes, the entry shows the range again and the note says what to type.
  trim.apply_typed_start("1:75");
  // 75 is too many for the seconds place, and the text is refused rather than carried over to
  // 2:15.
  EXPECT_EQ(w.settings().real("clip_start"), 1.25);
  EXPECT_EQ(controls.clip_start_entry->text(), "00:00:01.250");
  EXPECT_TRUE(controls.range_note_label->text().contains("is not a time"));
  // A bare number counts as seconds.
  trim.apply_typed_start("2");
  EXPECT_EQ(w.settings().real("clip_start"), 2.0);
  EXPECT_EQ(controls.range_note_label->text(), note);
}

TEST(TrimPage, AFileWithoutDurationResetsTheRange) {
  Window w;
  w.load(test::media::sdr_h264_long(3.0));
  // Loading a good clip first means the zeros below come from a reset and not from untouched
  // defaults.
  w.load(test::media::not_media());
  TrimPage& trim = w.trim();
  const auto& controls = OptionsPageTestAccess::widgets(trim);
  EXPECT_EQ(controls.clip_info_label->text(), "Unable to detect duration for this file.");
  EXPECT_EQ(trim.clip_duration(), 0.0);
  EXPECT_EQ(controls.clip_end_scale->maximum(), 0);
  EXPECT_EQ(w.settings().real("clip_end"), 0.0);
  EXPECT_EQ(controls.clip_start_entry->text(), "00:00:00.000");
}

TEST(TrimPage, PreviewStartsFfplayOverTheRangeOrSaysWhatIsMissing) {
  qt_app();
  test::TempDir dir;
  Settings settings(OsKind::Linux);
  std::vector<std::string> launched;
  std::vector<std::pair<QString, QString>> messages;
  TrimPage::Tools tools;
  // Only the path is set; the file is created further down, so that its absence can be tested
  // first.
  tools.ffplay_path = dir / "ffplay";
  // Records the arguments and reports success in place of starting a process.
  tools.launch = [&](const std::vector<std::string>& argv, QString*) {
    launched = argv;
    return true;
  };
  tools.message = [&](const QString& kind, const QString& title, const QString& text) {
    EXPECT_EQ(title, "Clip Preview");
    messages.emplace_back(kind, text);
  };
  TrimPage trim(settings, tools);

  // The three calls meet the checks in order: no source chosen, a source that does not exist, then
  // a source that exists but no ffplay. Each stops at its first failure with one message.
  trim.preview_clip_in_ffplay();
  const auto source = dir / "a clip.mp4";
  settings.at("clip_source_file").set(source.string());
  trim.preview_clip_in_ffplay();
  test::write_file(source, "x");
  trim.preview_clip_in_ffplay();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            std::make_pair(QString("warning"), QString("Please choose a video to preview first.")));
  EXPECT_EQ(messages[1].second, "File not found:\n" + QString::fromStdString(source.string()));
  EXPECT_EQ(messages[2].second, "ffplay not found at:\n" +
                                    QString::fromStdString((dir / "ffplay").string()) +
                                    "\n\nMake sure ffplay is in the app folder next to ffmpeg.");
  EXPECT_TRUE(launched.empty());

  // An empty file will do, since the page looks for its presence and the launch is replaced.
  test::write_file(dir / "ffplay", "");
  settings.at("clip_start").set(10.0);
  settings.at("clip_end").set(25.0);
  trim.preview_clip_in_ffplay();
  // -t takes a length, not an end: 25 - 10 gives 15.000. The source's name has a space and still
  // stays one argument.
  EXPECT_EQ(launched, (std::vector<std::string>{(dir / "ffplay").string(), "-autoexit", "-ss",
                                                "10.000", "-t", "15.000", source.string()}));
}

}  // namespace
}  // namespace trevana
