// Pictures of the window for a person to look at: written as PNG files under screenshots/ in the
// test build folder. The checks here are only that each picture was written.
#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QTest>

#include "qt_app.h"
#include "support/test_env.h"
#include "ui/header/header_menu.h"
#include "ui/my_app.h"
#include "ui/options/options_view.h"

namespace trevana {
namespace {

using test::qt_app;

QString screenshot_path(const QString& name) {
  const QString dir = QString(TREVANA_TEST_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  return dir + "/" + name + ".png";
}

bool save(QWidget* widget, const QString& name) {
  QCoreApplication::processEvents();
  return widget->grab().save(screenshot_path(name));
}

struct Window {
  bool qt_ready = (qt_app(), true);
  test::TempDir config;
  test::TempDir install{"trevana_install"};
  QMainWindow root;
  std::unique_ptr<MyApp> app;
  Window() {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app = std::make_unique<MyApp>(&root, AppCore::Options{test::install_dir()});
    root.resize(1480, 940);
    root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
  }
};

TEST(Screenshots, OptionsPagesAndHeaderMenu) {
  Window w;
  QTabWidget* tabs = w.app->options_view->options_tabs;
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    EXPECT_TRUE(save(&w.root, QString("options_%1_%2").arg(i + 1).arg(tabs->tabText(i).toLower())));
  }
  tabs->setCurrentIndex(0);
  w.app->header_menu->show_header_menu();
  EXPECT_TRUE(save(&w.root, "header_menu_open"));
}

}  // namespace
}  // namespace trevana
