// Themes on the real window: the saved theme chosen at start (a damaged file never stops it), a
// header chip restyling the widgets and the queue rows and remembering the name, and the custom
// theme editor keeping what the theme logic accepts.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "ui/activity/queue_activity_page.h"
#include "ui/dialogs/custom_theme_editor.h"
#include "ui/header/header_menu_panel.h"
#include "ui/queue/queue_page.h"
#include "ui/theme/style_role.h"
#include "ui/theme/window_theme.h"
#include "views/themes.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

class ThemeTest : public WindowFixture {
 protected:
  // Builds the window again over the same installation folder (its theme files kept).
  void restart() {
    TearDown();
    root = std::make_unique<QMainWindow>();
    trevana_window = std::make_unique<TrevanaWindow>(root.get(), AppCore::Options{install.path()});
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(install / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) { return test::read_file(install / name); }
  QColor row_background(int row) {
    QTreeView* tree = trevana_window->queue_activity_page->queue_page->findChild<QTreeView*>();
    return tree->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
  }
};

TEST_F(ThemeTest, StartsWithTheSavedThemeAndFallsBackToDarkOnDamagedFiles) {
  EXPECT_EQ(trevana_window->theme->current_theme(), "Dark Theme");  // no file yet
  EXPECT_TRUE(qApp->styleSheet().contains("#131922"));

  write("video_encoder_theme.cfg", "  Light Theme\n");
  restart();
  EXPECT_EQ(trevana_window->theme->current_theme(), "Light Theme");
  EXPECT_TRUE(qApp->styleSheet().contains("#eef3f8"));

  write("video_encoder_theme.cfg", "Neon Theme");
  write("custom_theme.json", "{\"bg\": \"#12");
  restart();
  EXPECT_EQ(trevana_window->theme->current_theme(), "Dark Theme");
  EXPECT_EQ(trevana_window->theme->store().custom_palette(), custom_theme_base_palette());
}

TEST_F(ThemeTest, AChipRestylesTheWindowAndTheRowsAndIsRemembered) {
  add(clips({"a.mp4", "b.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  EXPECT_EQ(row_background(0), QColor("#1b2432"));  // the dark panel
  EXPECT_EQ(row_background(1), QColor("#161f2c"));  // the dark alternate row

  trevana_window->header_menu_button->click();
  QPushButton* light = trevana_window->header_menu_panel->header_theme_buttons.at("Light Theme");
  QTest::mouseClick(light, Qt::LeftButton);
  EXPECT_EQ(trevana_window->theme->current_theme(), "Light Theme");
  EXPECT_EQ(read("video_encoder_theme.cfg"), "Light Theme");
  EXPECT_TRUE(qApp->styleSheet().contains("#eef3f8"));
  EXPECT_FALSE(qApp->styleSheet().contains("#131922"));
  EXPECT_EQ(role_of(light), "MenuChip.Selected");
  EXPECT_EQ(role_of(trevana_window->header_menu_panel->header_theme_buttons.at("Dark Theme")),
            "MenuChip");
  EXPECT_EQ(row_background(0), QColor("#ffffff"));
  EXPECT_EQ(row_background(1), QColor("#f6f9fc"));

  QTest::keyClick(root.get(), Qt::Key_Escape);
  root->resize(1480, 940);
  root->show();
  save_screenshot(root.get(), "light_theme_options");
  trevana_window->main_view_tabs->setCurrentIndex(1);
  pump_for(100ms);
  save_screenshot(root.get(), "light_theme_queue");
}

TEST_F(ThemeTest, TheEditorKeepsColoursRefusesOtherTextsAndShowsTheCustomTheme) {
  trevana_window->theme->open_custom_theme_editor(root.get());
  auto* editor = root->findChild<CustomThemeEditor*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->entries.size(), 22u);
  EXPECT_EQ(editor->entries.at("bg")->text(), "whitesmoke");
  // A key the custom base lacks is filled from the theme shown now.
  EXPECT_EQ(editor->entries.at("panel_bg")->text(), "#1b2432");

  editor->entries.at("bg")->setText(" #123456 ");
  editor->entries.at("fg")->setText("not a colour");
  // The editor names the refused entry in a message box, by the label beside its field; close it
  // as a user would.
  QString warning;
  QTimer::singleShot(0, [&warning] {
    pump_until([] { return QApplication::activeModalWidget() != nullptr &&
                           QApplication::activeModalWidget()->inherits("QMessageBox"); },
               10s);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      warning = box->text();
      box->close();
    }
  });
  editor->apply_button->click();
  const QString label = QString::fromStdString(std::string(theme_key_label("fg")));
  EXPECT_TRUE(warning.contains(label + " (\u201Cnot a colour\u201D)")) << warning.toStdString();
  EXPECT_FALSE(warning.contains("fg (")) << warning.toStdString();

  EXPECT_EQ(trevana_window->theme->current_theme(), "Custom Theme");
  EXPECT_EQ(*trevana_window->theme->store().custom_palette().find("bg"), "#123456");
  EXPECT_EQ(*trevana_window->theme->store().custom_palette().find("fg"), "#000000");
  EXPECT_NE(read("custom_theme.json").find("\"bg\": \"#123456\""), std::string::npos);
  EXPECT_EQ(read("video_encoder_theme.cfg"), "Custom Theme");
  EXPECT_TRUE(qApp->styleSheet().contains("#123456"));
}

}  // namespace
}  // namespace trevana::test
