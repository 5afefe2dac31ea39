/*
 * Drives the option pages from both sides, as a user at the controls and as code writing settings,
 * and checks that the two stay in step. A table of cases names a page, a setting and a way to find
 * the control; user_sets acts on that control, shown reads it back, and the setting is compared
 * after each direction. Further tests feed the pages hand-made observables through OptionsOutputs,
 * offer a binder a value its setting refuses, or build the whole window over a temporary
 * configuration folder. A QApplication must exist before the first widget, so the tests call
 * qt_app first, directly or through the Options fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "engine/settings.h"
#include "options_page_test_access.h"
#include "qt_app.h"
#include "support/test_env.h"
#include "ui/binding/combo_binder.h"
#include "ui/binding/enabled_binder.h"
#include "ui/binding/label_text_binder.h"
#include "ui/options/audio_page.h"
#include "ui/options/cleanup_page.h"
#include "ui/options/options_view.h"
#include "ui/options/simple_pages.h"
#include "ui/options/subtitles_page.h"
#include "ui/options/trim_page.h"
#include "ui/options/upscale_page.h"
#include "ui/options/video_page.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using test::qt_app;

// A value with change notification, as the settings web holds them.
template <class T>
struct Value {
  explicit Value(T initial) : held(std::move(initial)) {}
  T held;
  // Pairs of token and callback in the order of subscription; the token is what unsubscribe looks
  // for.
  std::vector<std::pair<int, std::function<void(const T&)>>> subscribers;
  // The token for the next subscriber. It only grows, so the token of a removed callback is not
  // given out again.
  int next = 1;
  const T& value() const { return held; }
  // Stores the value before the callbacks run, so one that reads value() gets the new one. There
  // is no comparison with the old value: setting an equal value notifies again.
  void set(T v) {
    held = std::move(v);
    // The loop runs over a copy of the list, so a callback may subscribe or unsubscribe without
    // breaking the iteration. A callback removed during a round is still called in that round.
    for (auto& [token, fn] : std::vector(subscribers)) fn(held);
  }
  // Stores the callback under the present token and returns that same token. The callback is not
  // called with the value already held; it first runs at the next set.
  int subscribe(std::function<void(const T&)> fn) {
    subscribers.emplace_back(next, std::move(fn));
    return next++;
  }
  void unsubscribe(int token) {
    // An unknown token matches nothing and leaves the list as it is.
    std::erase_if(subscribers, [&](auto& s) { return s.first == token; });
  }
};

// All nine pages over one set of settings, with the stand-in outputs.
struct Options {
  // Declared before `view` and so destroyed after it: the pages work on these settings for as long
  // as they live.
  Settings settings{OsKind::Linux};
  OptionsOutputs outputs;
  std::unique_ptr<OptionsView> view;
  // `view` is still empty when the body starts, so no widget is built before qt_app has made the
  // application.
  Options() {
    qt_app();
    // The pages are passed by position, so their order must match that of OptionsView::Pages.
    OptionsView::Pages pages{new VideoPage(settings, outputs), new UpscalePage(settings, {}),
                             new AudioPage(settings, outputs), new SubtitlesPage(settings),
                             new TrimPage(settings, {}),       new DelayPage(settings),
                             new NamingPage(settings),         new SkipsPage(settings),
                             new CleanupPage(settings, {})};
    view = std::make_unique<OptionsView>(pages, outputs);
  }
  // The control of a page that carries `text` (a check box or radio button's own text).
  template <class W>
  W* find(QWidget* page, const QString& text) {
    // Searches the page at any depth and takes the first widget of class W whose whole text is
    // equal, case included. The result is null when none matches.
    for (W* w : page->findChildren<W*>())
      if (w->text() == text) return w;
    return nullptr;
  }
};

// The control under a caption label in the same grid row (label left, control right).
QWidget* beside(QWidget* page, const QString& caption) {
  // Labels are searched at any depth. One with the right text is passed over when it is not in a
  // grid or when the cell to its right holds nothing usable, and the search goes on with the next
  // label of that caption.
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->text() != caption) continue;
    // This is the outermost layout of the widget the label sits in; a grid nested inside another
    // layout is not looked into.
    auto* grid = qobject_cast<QGridLayout*>(label->parentWidget()->layout());
    if (!grid) continue;
    const int index = grid->indexOf(label);
    int row, column, rows, columns;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    // A label in row 3, column 0 leads to the cell in row 3, column 1. That cell may be empty, in
    // which case the item is null.
    if (QLayoutItem* item = grid->itemAtPosition(row, column + 1)) {
      if (item->widget()) return item->widget();
      // When the cell holds a layout of several widgets, its first item counts as the control.
      if (item->layout() && item->layout()->count()) return item->layout()->itemAt(0)->widget();
    }
  }
  return nullptr;
}

// One row per kind of control and page: the user changes the control and the setting follows;
// the setting is written and the control shows it.
struct Case {
  // The tab's name, turned into a page through OptionsView::tab_index.
  const char* page;
  // The setting's key in Settings. The test also compares it with "folder_suffix", whose control
  // needs a lookup of its own.
  const char* setting;
  // Finds the control when the case runs, not when the table is built, because the table is filled
  // before the pages exist.
  std::function<QWidget*(Options&, QWidget*)> control;
  std::string from_user;  // what the user picks or types
  std::string from_code;  // what a preset or restored plan writes
};

// Acts according to the widget's class; a widget of another kind is left alone. Since click
// toggles, a check box is clicked only when its state differs: "true" clicks an unchecked box and
// leaves a checked one. A failed ASSERT_GE leaves only this function, so the caller still goes on
// to its own checks.
void user_sets(QWidget* control, const std::string& value) {
  const QString text = QString::fromStdString(value);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << value;
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand to make this count as a pick.
    emit combo->activated(index);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // The text is typed key by key after the clear, so a binding sees each step on the way: for
    // "_x" these are the empty text, "_" and "_x".
    edit->clear();
    QTest::keyClicks(edit, text);
  } else if (auto* slider = qobject_cast<QSlider*>(control)) {
    // setValue holds the number within the slider's range, so a test value has to lie inside it to
    // arrive unchanged.
    slider->setValue(text.toInt());
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    spin->setValue(text.toInt());
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    // A check box: "true"/"false"; a radio button: any value clicks it.
    if (button->autoExclusive() || qobject_cast<QRadioButton*>(button) ||
        button->isChecked() != (value == "true"))
      button->click();
  }
}

// Gives the control's state in the spelling the settings use, so it can be compared with
// Case::from_code. A combo box without a current entry counts as showing its placeholder, which is
// where a value outside the list appears. A widget of an unknown kind gives "?", which no case
// expects.
std::string shown(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control))
    return (combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText())
        .toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
  if (auto* slider = qobject_cast<QSlider*>(control)) return std::to_string(slider->value());
  if (auto* spin = qobject_cast<QSpinBox*>(control)) return std::to_string(spin->value());
  if (auto* button = qobject_cast<QAbstractButton*>(control))
    return button->isChecked() ? "true" : "false";
  return "?";
}

// The closure keeps the pointer and not a copy of the text, so the caption must outlive it; the
// string literals in the table do.
auto by_caption(const char* caption) {
  return [caption](Options&, QWidget* page) { return beside(page, caption); };
}
// W limits the search to one widget class, so a check box and a radio button with the same text
// are not confused.
template <class W>
auto by_text(const char* text) {
  return [text](Options& o, QWidget* page) -> QWidget* { return o.find<W>(page, text); };
}

// One Options object serves all the rows, so what a row writes is still in place for the later
// ones. For example, the rate mode ends at "Auto" before the bitrate row runs.
TEST(OptionsPages, EveryControlFollowsItsSettingBothWays) {
  // The last two texts are compared with the setting's text as they stand. For a radio button, the
  // first of them is the value the setting must hold after the click, such as "ai", and not the
  // button's caption.
  const std::vector<Case> cases = {
      {"Video", "hardware_target", by_caption("Hardware Target"), "AMD GPU", "Intel GPU"},
      {"Video", "gpu_decode_scale", by_text<QCheckBox>("Use NVIDIA CUDA (auto fallback)"), "true",
       "false"},
      {"Video", "output_format", by_caption("Format"), "mkv", "webm"},
      {"Video", "force_10bit", by_text<QCheckBox>("Use at least 10-bit output"), "true", "false"},
      {"Video", "encoder", by_caption("Encoder"), "hevc_vaapi", "libx264"},
      {"Video", "resolution", by_caption("Resolution"), "1280x720", "Original"},
      {"Video", "framerate", by_caption("Framerate"), "29.97", "60"},
      {"Video", "quality",
       [](Options&, QWidget* p) -> QWidget* {
         // The cast relies on this row naming the "Video" tab; with another page there it would be
         // undefined behaviour.
         return OptionsPageTestAccess::widgets(*static_cast<VideoPage*>(p)).quality_slider;
       },
       "18", "30"},
      {"Video", "video_rate_mode", by_caption("Mode"), "Custom", "Auto"},
      {"Video", "video_bitrate_kbps", by_caption("Bitrate (kbps)"), "4500", "1200"},
      {"Video", "video_preset",
       [](Options&, QWidget* p) -> QWidget* {
         return OptionsPageTestAccess::widgets(*static_cast<VideoPage*>(p)).video_preset_combo;
       },
       "Nvidia GPU 4K", "Custom"},
      {"Upscale", "upscale_mode", by_text<QRadioButton>("Use external AI engine"), "ai",
       "ffmpeg_basic"},
      {"Upscale", "upscale_enhanced_deband",
       by_text<QCheckBox>("Deband (smooth banding in gradients)"), "true", "false"},
      {"Upscale", "upscale_ai_profile", by_caption("AI Profile:"), "max quality (C)", "fast (A)"},
      {"Audio", "audio_policy", by_caption("Handling"), "Compress Audio", "Custom"},
      {"Audio", "audio_codec", by_caption("Codec"), "opus", "mp3"},
      {"Audio", "audio_volume", by_caption("Volume"), "1.5", "0.25"},
      {"Audio", "audio_only",
       by_text<QCheckBox>("Audio only (leave video and other tracks unchanged)"), "true", "false"},
      {"Subtitles", "subtitle_mode", by_text<QRadioButton>("Burn first .srt from source folder"),
       "burn", "remove"},
      {"Subtitles", "sanitize_subtitles", by_text<QCheckBox>("Sanitize subtitle filenames"), "true",
       "false"},
      {"Trim", "clip_enabled", by_text<QCheckBox>("Enable trim"), "true", "false"},
      {"Trim", "clip_source_file", by_caption("Preview Source"), "/media/a b.mkv", "/other.mp4"},
      {"Delay", "delay", by_caption("Delay Between Files"), "35", "60"},
      {"Naming", "folder_suffix", [](Options&, QWidget* p) -> QWidget* { return beside(p, ""); },
       "_x", "_y"},
      {"Naming", "append_filename", by_text<QCheckBox>("Append text to output file name"), "true",
       "false"},
      {"Skips", "skip_file_words", by_caption("Skip if file name contains"), "sample,trailer", ""},
      {"Skips", "skip_if_hevc", by_text<QCheckBox>("Skip if codec is HEVC"), "true", "false"},
      {"Skips", "keep_only_if_smaller", by_text<QCheckBox>("Keep only if smaller"), "true",
       "false"},
      {"Skips", "min_saving_percent",
       [](Options&, QWidget* p) -> QWidget* {
         // This box is found by its object name instead of a caption.
         return p->findChild<QSpinBox*>(QStringLiteral("min_saving_percent"));
       },
       "20", "5"},
      {"Cleanup", "delete_input_file",
       by_text<QCheckBox>("Delete input file after successful conversion"), "true", "false"},
      {"Cleanup", "verify_full_decode", by_text<QCheckBox>("Also decode the whole output first"),
       "false", "true"},
      {"Cleanup", "cleanup_rename_folders",
       by_text<QCheckBox>("Remove suffixes from folder names (e.g. '_converted')"), "true",
       "false"},
  };
  Options o;
  for (const Case& c : cases) {
    // Names the page and setting in a failure, also in one raised inside user_sets, where the case
    // is not known.
    SCOPED_TRACE(std::string(c.page) + " / " + c.setting);
    QWidget* page = o.view->page_widget(o.view->tab_index(c.page));
    ASSERT_NE(page, nullptr);
    QWidget* control = c.control(o, page);
    // beside looks only at labels, and here a check box stands where the label would be. Its own
    // grid row is looked up instead, and the widget in column 1 of that row replaces what the
    // table's function returned.
    if (std::string(c.setting) == "folder_suffix") {
      // The entry beside "Append text to converted folder name".
      auto* check = o.find<QCheckBox>(page, "Append text to converted folder name");
      auto* grid = qobject_cast<QGridLayout*>(check->parentWidget()->layout());
      int row, column, rows, columns;
      grid->getItemPosition(grid->indexOf(check), &row, &column, &rows, &columns);
      control = grid->itemAtPosition(row, 1)->widget();
    }
    ASSERT_NE(control, nullptr);
    Setting& setting = o.settings.at(c.setting);
    int notified = 0;
    // Subscribed before the user acts, so the count includes the write that comes from the
    // control.
    const int token = setting.subscribe([&](Setting&) { ++notified; });
    user_sets(control, c.from_user);
    EXPECT_EQ(setting.text(), c.from_user);
    // At least one and not exactly one, because typed text can write the setting once per key.
    EXPECT_GE(notified, 1);
    setting.set(c.from_code);
    // A radio button cannot go through shown: that gives "true" or "false", while from_code is a
    // setting value such as "ffmpeg_basic".
    if (qobject_cast<QRadioButton*>(control)) {
      // The user's button goes off when another value is written, and on again with its own.
      EXPECT_FALSE(static_cast<QRadioButton*>(control)->isChecked());
      setting.set(c.from_user);
      EXPECT_TRUE(static_cast<QRadioButton*>(control)->isChecked());
    } else {
      EXPECT_EQ(shown(control), c.from_code);
    }
    // The callback refers to `notified`, which ends with this round of the loop. Left subscribed,
    // it would touch a dead variable at the next write.
    setting.unsubscribe(token);
  }
}

// The counts together with the first and last entries pin down the length and the ends of each
// list: 43 presets occupy indices 0 to 42, and 13 delays run from "0" to "60".
TEST(OptionsPages, ListsOfferTheirChoicesAndAValueOutsideThemIsShownAsText) {
  Options o;
  const auto& video = OptionsPageTestAccess::widgets(*o.view->pages.video);
  ASSERT_EQ(video.video_preset_combo->count(), 43);
  EXPECT_EQ(video.video_preset_combo->itemText(0), "Custom");
  EXPECT_EQ(video.video_preset_combo->itemText(42), "Intel QSV 8K");
  EXPECT_EQ(video.encoder_combo->count(), 8);
  auto* delay = OptionsPageTestAccess::widgets(*o.view->pages.delay).delay_combo;
  ASSERT_EQ(delay->count(), 13);
  EXPECT_EQ(delay->itemText(0), "0");
  EXPECT_EQ(delay->itemText(12), "60");
  // The AI model starts as the engine's model name, which is none of the five labels.
  auto* model = OptionsPageTestAccess::widgets(*o.view->pages.upscale).ai_model_combo;
  EXPECT_EQ(model->count(), 5);
  // Index -1 means no entry is current. The held value goes into the placeholder and is not added
  // as a sixth entry.
  EXPECT_EQ(model->currentIndex(), -1);
  EXPECT_EQ(model->placeholderText(), "realesrgan-x4plus");
  // Showing a value outside the list must not write anything back, so the setting still holds the
  // same name.
  EXPECT_EQ(o.settings.text("upscale_ai_model"), "realesrgan-x4plus");
}

// The test owns the observables behind the outputs, so it can change one at a time and watch the
// control it drives.
TEST(OptionsPages, OutputsDriveEnabledStatesTextsListsAndTabs) {
  qt_app();
  Settings settings(OsKind::Linux);
  // These values are declared ahead of `view` and so destroyed after it. The bindings and the
  // unsubscribe function below refer to them.
  Value<bool> slider_enabled{true};
  Value<std::string> label{"22"};
  Value<std::vector<std::string>> speeds{{"medium", "slow"}};
  Value<bool> trim_enabled{true};
  // The start value never reaches the view, because Value::subscribe makes no call of its own; the
  // first index to arrive is the 2 set at the end.
  Value<int> to_front{-1};
  OptionsOutputs outputs;
  outputs.quality_slider_enabled = bind_observable(slider_enabled);
  outputs.quality_label_text = bind_observable(label);
  outputs.speed_choices = bind_observable(speeds);
  // All nine tabs start with a constant true; only then can entry 4, the place of the trim page in
  // the list below, be given a source that changes.
  outputs.tab_enabled.resize(9, constant(true));
  outputs.tab_enabled[4] = bind_observable(trim_enabled);
  // The view passes in the function that raises a tab and gets back the one that ends the
  // subscription, so the token stays inside this closure.
  outputs.subscribe_tab_to_front = [&](std::function<void(int)> bring) -> std::function<void()> {
    const int token = to_front.subscribe([bring](const int& index) { bring(index); });
    return [&to_front, token] { to_front.unsubscribe(token); };
  };
  int encoder_picks = 0;
  outputs.on_encoder_change = [&] {
    ++encoder_picks;
    // The handler sees the value the user picked.
    EXPECT_EQ(settings.text("encoder"), "libx264");
  };
  OptionsView::Pages pages{new VideoPage(settings, outputs), new UpscalePage(settings, {}),
                           new AudioPage(settings, outputs), new SubtitlesPage(settings),
                           new TrimPage(settings, {}),       new DelayPage(settings),
                           new NamingPage(settings),         new SkipsPage(settings),
                           new CleanupPage(settings, {})};
  OptionsView view(pages, outputs);
  const auto& video = OptionsPageTestAccess::widgets(*pages.video);

  slider_enabled.set(false);
  label.set("n/a (bitrate control)");
  EXPECT_FALSE(video.quality_slider->isEnabled());
  EXPECT_EQ(video.quality_label->text(), "n/a (bitrate control)");

  // A new speed list keeps the held speed when it is offered.
  settings.at("preset").set("slow");
  // The new list replaces the old one and is not appended to it: the two old entries and three new
  // ones would make five.
  speeds.set({"ultrafast", "slow", "veryslow"});
  EXPECT_EQ(video.preset_combo->count(), 3);
  EXPECT_EQ(video.preset_combo->currentText(), "slow");

  const int index = video.encoder_combo->findText("libx264");
  video.encoder_combo->setCurrentIndex(index);
  emit video.encoder_combo->activated(index);
  // One pick and not two: the setCurrentIndex above does not count, only the activated signal
  // does.
  EXPECT_EQ(encoder_picks, 1);
  // A write by code is no pick.
  settings.at("encoder").set("libx265");
  EXPECT_EQ(encoder_picks, 1);

  trim_enabled.set(false);
  EXPECT_FALSE(view.options_tabs->isTabEnabled(4));
  to_front.set(2);
  EXPECT_EQ(view.options_tabs->currentIndex(), 2);
}

// The list offers an entry that the setting cannot take. Picking it makes the binder try the
// write; the setting keeps 22, and the combo box must not be left showing "abc".
TEST(Binders, ARefusedWriteLeavesTheSettingAndTheControlShowsItAgain) {
  qt_app();
  Settings settings(OsKind::Linux);
  // Serves as the parent of the combo box, which in turn is the parent of the binder. When the
  // slider goes out of scope both are deleted, while `settings`, declared earlier, is still alive.
  QSlider slider(Qt::Horizontal);
  slider.setRange(0, 100);  // wider than the setting allows
  auto* binder = new ComboBinder(new QComboBox(&slider), bind_text(settings.at("quality")),
                                 constant(std::vector<std::string>{"22", "abc"}));
  auto* combo = static_cast<QComboBox*>(binder->parent());
  emit combo->activated(1);  // "abc" is no whole number
  EXPECT_EQ(settings.integer("quality"), 22);
  EXPECT_EQ(combo->currentText(), "22");
}

}  // namespace
}  // namespace trevana

namespace trevana {
namespace {

// The pages over the real settings web: what a handler writes or decides shows at once.
TEST(OptionsPages, TheSettingsWebShowsThroughTheControls) {
  qt_app();
  // Declared first and so destroyed last, after the window that uses the folder. The environment
  // variable below has to be set before TrevanaWindow starts its core.
  test::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  QMainWindow root;
  TrevanaWindow app(&root, AppCore::Options{test::install_dir()});
  OptionsView& options = *app.options_view;
  const auto& video = OptionsPageTestAccess::widgets(*options.pages.video);
  const auto& audio = OptionsPageTestAccess::widgets(*options.pages.audio);

  const int preset = video.video_preset_combo->findText("Nvidia GPU 4K");
  video.video_preset_combo->setCurrentIndex(preset);
  // This one pick has to spread. The encoder, resolution, hardware target and GPU decoding checked
  // below are not touched by the test; they change because the settings behind them are written
  // and their controls follow.
  emit video.video_preset_combo->activated(preset);
  EXPECT_EQ(video.video_preset_combo->currentText(), "Nvidia GPU 4K");
  EXPECT_EQ(video.encoder_combo->currentText(), "hevc_nvenc");
  EXPECT_EQ(video.resolution_combo->currentText(), "3840x2160");
  EXPECT_EQ(video.hardware_target_combo->currentText(), "Nvidia GPU");
  EXPECT_TRUE(video.gpu_decode_scale_check->isChecked());
  EXPECT_EQ(video.quality_label->text(), "n/a (bitrate control)");
  // The slider is locked in the same state in which the label says that the bitrate is in control.
  EXPECT_FALSE(video.quality_slider->isEnabled());
  EXPECT_EQ(video.preset_combo->count() > 0, true);
  // Compared with the setting and not with a fixed word, so the check holds whichever speed the
  // preset chooses.
  EXPECT_EQ(video.preset_combo->currentText().toStdString(), app.core->settings.text("preset"));

  // The user changes the encoder by hand: the preset flips to "Custom".
  const int x264 = video.encoder_combo->findText("libx264");
  video.encoder_combo->setCurrentIndex(x264);
  emit video.encoder_combo->activated(x264);
  EXPECT_EQ(video.video_preset_combo->currentText(), "Custom");

  // The first click turns audio-only on, which raises the Audio tab and disables the five tabs
  // listed; the second click below turns it off again. Tabs are looked up by name, so their order
  // does not matter here.
  audio.audio_only_check->click();
  EXPECT_EQ(options.options_tabs->currentIndex(), options.tab_index("Audio"));
  for (const char* tab : {"Trim", "Skips", "Video", "Upscale", "Subtitles"})
    EXPECT_FALSE(options.options_tabs->isTabEnabled(options.tab_index(tab))) << tab;
  EXPECT_FALSE(audio.remove_audio_check->isEnabled());
  audio.audio_only_check->click();
  EXPECT_TRUE(options.options_tabs->isTabEnabled(options.tab_index("Video")));

  // An audio policy locks the detail lists and fills the hint.
  EXPECT_FALSE(audio.audio_codec_combo->isEnabled());
  // The test picks no audio policy itself; the one in force at this point is enough to lock the
  // codec list and give the hint a text.
  EXPECT_FALSE(audio.audio_policy_hint->text().isEmpty());
}

}  // namespace
}  // namespace trevana
