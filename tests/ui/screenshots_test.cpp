// Pictures of the window for a person to look at: written as PNG files under screenshots/ in the
// test build folder. The checks here are only that each picture was written.
#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QTest>

#include "qt_app.h"
#include "support/test_env.h"
#include "ui/dialogs/custom_theme_editor.h"
#include "ui/header/header_menu.h"
#include "ui/options/options_view.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using test::qt_app;

// Builds a real window or dialog with settings in a temporary folder, brings it to the state worth
// seeing and grabs it into a PNG. Window sets up the application, the root and the app; each test
// then changes what is shown and calls save, which lets pending events run, grabs the widget and
// writes to the path made here. The folder is created on demand, and a picture of the same name is
// overwritten. A picture that could not be written comes back as false and fails the test's
// expectation.
QString screenshot_path(const QString& name) {
  const QString dir = QString(TREVANA_TEST_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  return dir + "/" + name + ".png";
}

// Pending layout and paint events run first; without that, a tab or menu changed just before the
// call could be grabbed in its old state.
bool save(QWidget* widget, const QString& name) {
  QCoreApplication::processEvents();
  return widget->grab().save(screenshot_path(name));
}

// Member order matters: members are built from top to bottom and destroyed in reverse, so the
// application exists before the first widget, and app goes away before the root it was given.
struct Window {
  // The comma expression runs qt_app() for its effect and stores true, which puts the call ahead
  // of the QMainWindow member; a widget cannot be built without an application.
  bool qt_ready = (qt_app(), true);
  test::TempDir config;
  test::TempDir install{"trevana_install"};
  QMainWindow root;
  std::unique_ptr<TrevanaWindow> app;
  Window() {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app = std::make_unique<TrevanaWindow>(&root, AppCore::Options{test::install_dir()});
    root.resize(1480, 940);
    root.show();
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns from its function
    // and cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
  }
};

TEST(Screenshots, OptionsPagesAndHeaderMenu) {
  Window w;
  QTabWidget* tabs = w.app->options_view->options_tabs;
  // Goes by the tab count, so a tab added later gets its picture without a change here.
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    // The number is one-based and the title lower-cased: a first tab titled "Video" would give
    // options_1_video.png.
    EXPECT_TRUE(save(&w.root, QString("options_%1_%2").arg(i + 1).arg(tabs->tabText(i).toLower())));
  }
  // The loop ends on the last tab; going back to the first fixes what lies behind the open menu.
  tabs->setCurrentIndex(0);
  w.app->header_menu->show_header_menu();
  EXPECT_TRUE(save(&w.root, "header_menu_open"));
}

// The editor over the dark palette, in its four sections (the theme logic supplies the same).
TEST(Screenshots, CustomThemeEditor) {
  Window w;
  CustomThemeEditor::Model model;
  // The sections name 22 keys (4, 7, 7 and 4), and the values and labels below cover the same 22.
  // A key added here needs an entry in both.
  model.sections = {
      {"Core", {"bg", "fg", "muted_fg", "info_text"}},
      {"Surfaces",
       {"panel_bg", "panel_alt_bg", "border", "entry_bg", "text_bg", "text_fg", "tree_alt_bg"}},
      {"Actions",
       {"btn", "accent", "accent_hover", "accent_pressed", "accent_fg", "danger", "progress"}},
      {"Tabs", {"tab_active_bg", "tab_active_fg", "tab_inactive_bg", "tab_inactive_fg"}}};
  model.values = {{"bg", "#131922"},
                  {"fg", "#eef4ff"},
                  {"muted_fg", "#98a9bf"},
                  {"info_text", "#95a8c4"},
                  {"panel_bg", "#1b2432"},
                  {"panel_alt_bg", "#222d3d"},
                  {"border", "#314158"},
                  {"entry_bg", "#0f1622"},
                  {"text_bg", "#101722"},
                  {"text_fg", "#eef4ff"},
                  {"tree_alt_bg", "#161f2c"},
                  {"btn", "#273345"},
                  {"accent", "#2f80ed"},
                  {"accent_hover", "#4190fb"},
                  {"accent_pressed", "#256bcc"},
                  {"accent_fg", "#ffffff"},
                  {"danger", "#d05b6c"},
                  {"progress", "#3ea6ff"},
                  {"tab_active_bg", "#2f80ed"},
                  {"tab_active_fg", "#ffffff"},
                  {"tab_inactive_bg", "#202938"},
                  {"tab_inactive_fg", "#b9c7db"}};
  const std::map<std::string, std::string> labels = {{"bg", "Window Background"},
                                                     {"fg", "Primary Text"},
                                                     {"muted_fg", "Muted Text"},
                                                     {"info_text", "Helper Text"},
                                                     {"panel_bg", "Panel Background"},
                                                     {"panel_alt_bg", "Raised Surface"},
                                                     {"border", "Border"},
                                                     {"entry_bg", "Input Field"},
                                                     {"text_bg", "Log Background"},
                                                     {"text_fg", "Log Text"},
                                                     {"tree_alt_bg", "Queue Alternate Row"},
                                                     {"btn", "Button Background"},
                                                     {"accent", "Primary Action"},
                                                     {"accent_hover", "Primary Hover"},
                                                     {"accent_pressed", "Primary Pressed"},
                                                     {"accent_fg", "Primary Text"},
                                                     {"danger", "Danger Action"},
                                                     {"progress", "Progress Bar"},
                                                     {"tab_active_bg", "Active Tab Background"},
                                                     {"tab_active_fg", "Active Tab Text"},
                                                     {"tab_inactive_bg", "Inactive Tab Background"},
                                                     {"tab_inactive_fg", "Inactive Tab Text"}};
  // Holds labels by reference, so the map must outlive the editor; it does, being declared first.
  // A key without a label makes at() throw.
  model.label = [&labels](const std::string& key) { return labels.at(key); };
  // Being local, the editor is destroyed before w, which takes it off the root's children before
  // the root would delete them.
  CustomThemeEditor editor(std::move(model), &w.root);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  EXPECT_EQ(editor.size(), QSize(640, 760));
  EXPECT_TRUE(save(&editor, "custom_theme_editor"));
}

}  // namespace
}  // namespace trevana
