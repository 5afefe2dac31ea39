#include "ui/header/header_menu.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "qt_app.h"
#include "support/https_test_server.h"
#include "support/test_env.h"
#include "ui/header/header_bar.h"
#include "ui/header/header_menu_panel.h"
#include "ui/theme/style_role.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using test::qt_app;

struct Window {
  bool qt_ready = (qt_app(), true);
  test::TempDir config;
  QMainWindow root;
  std::unique_ptr<TrevanaWindow> app;
  explicit Window(const std::filesystem::path& install = test::install_dir(),
                  bool contact_vendor = false) {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    AppCore::Options options{install};
    options.contact_vendor = contact_vendor;
    app = std::make_unique<TrevanaWindow>(&root, options);
    root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
  }
  HeaderMenu& menu() { return *app->header_menu; }
  QWidget* panel() { return app->header_menu_panel; }
  QPushButton* button() { return app->header_menu_button; }
  // The panel's top-right corner and the button's bottom-right corner, in main_shell coordinates.
  QPoint panel_corner() { return panel()->geometry().topRight() + QPoint(1, 0); }
  QPoint button_corner() {
    return button()->mapTo(reinterpret_cast<QWidget*>(app->main_shell),
                           QPoint(button()->width(), button()->height()));
  }
};

// Opens the header menu, presses "Update App" and answers the message box it shows.
struct UpdateBox {
  QString title, text;
  bool panel_hidden_when_shown = false;
};
UpdateBox press_update_app(Window& w) {
  auto* panel = static_cast<HeaderMenuPanel*>(w.panel());
  QTest::mouseClick(w.button(), Qt::LeftButton);
  UpdateBox shown;
  // The box is modal: a timer answers it from inside its own event loop.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.title = box->windowTitle();
      shown.text = box->text();
      shown.panel_hidden_when_shown = !w.panel()->isVisible();
      box->accept();
    }
  });
  answer.start(20);
  QTest::mouseClick(panel->update_button, Qt::LeftButton);
  test::process_events_until([&] { return !shown.title.isEmpty(); }, std::chrono::seconds(10));
  return shown;
}

TEST(HeaderMenu, OpensAndClosesByTheButtonEscapeAndOutsideClicksOnly) {
  Window w;
  EXPECT_FALSE(w.panel()->isVisible());
  QTest::mouseClick(w.button(), Qt::LeftButton);
  ASSERT_TRUE(w.menu().header_menu_open);
  EXPECT_TRUE(w.panel()->isVisible());
  EXPECT_EQ(role_of(w.button()), "HeaderMenu.Active");

  // A second click on the button closes it: the outside-click rule leaves the button alone.
  QTest::mouseClick(w.button(), Qt::LeftButton);
  EXPECT_FALSE(w.menu().header_menu_open);
  EXPECT_FALSE(w.panel()->isVisible());
  EXPECT_EQ(role_of(w.button()), "HeaderMenu");

  // Clicks inside the panel (also on a plain label) keep it open; a click elsewhere closes it.
  QTest::mouseClick(w.button(), Qt::LeftButton);
  auto* panel = static_cast<HeaderMenuPanel*>(w.panel());
  QTest::mouseClick(panel->current_version_label, Qt::LeftButton);
  QTest::mouseClick(panel->body, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(w.menu().header_menu_open);
  QTest::mouseClick(w.app->header_bar->name_label, Qt::LeftButton);
  EXPECT_FALSE(w.menu().header_menu_open);

  QTest::mouseClick(w.button(), Qt::LeftButton);
  QTest::keyClick(&w.root, Qt::Key_Escape);
  EXPECT_FALSE(w.menu().header_menu_open);
}

TEST(HeaderMenu, StaysEightPixelsUnderTheButtonWhenTheWindowChanges) {
  Window w;
  QTest::mouseClick(w.button(), Qt::LeftButton);
  EXPECT_EQ(w.panel_corner(), w.button_corner() + QPoint(0, 8));
  w.root.resize(w.root.width() - 150, w.root.height() - 40);
  test::process_events_until([&] { return w.panel_corner() == w.button_corner() + QPoint(0, 8); },
                             std::chrono::seconds(5));
  EXPECT_EQ(w.panel_corner(), w.button_corner() + QPoint(0, 8));
  EXPECT_GT(w.panel()->width(), 0);
  EXPECT_TRUE(w.panel()->isVisible());
}

TEST(HeaderMenu, ActionsRunAfterThePanelIsGoneAndUpdateIsOfflineWithoutAServer) {
  Window w;
  auto* panel = static_cast<HeaderMenuPanel*>(w.panel());
  // No vendor contact in tests: offline, and the card says so.
  EXPECT_TRUE(w.app->core->offline);
  EXPECT_EQ(panel->latest_version_label->text(), "Unavailable (offline)");
  EXPECT_EQ(panel->current_version_label->text(), QString::fromStdString(w.app->core->VERSION));

  const UpdateBox box = press_update_app(w);
  EXPECT_FALSE(w.menu().header_menu_open);
  EXPECT_EQ(box.title, "Offline");
  EXPECT_EQ(box.text,
            "Server is currently unavailable (502/503/504). Update is disabled in offline mode.");
  EXPECT_TRUE(box.panel_hidden_when_shown);
}

// The package manager updates what it installed: "Update App" says so and starts no updater (it
// would otherwise say "Updater Not Found": the folder has none), also while offline.
TEST(HeaderMenu, UpdateOfAPackageInstallationPointsToThePackageManager) {
  test::TempDir install;
  std::filesystem::create_symlink(test::ffprobe_path(), install / "ffprobe");
  test::write_file(install / "installed_by_package_manager", "Installed by the Debian package\n");
  Window w(install.path());
  const UpdateBox box = press_update_app(w);
  EXPECT_EQ(box.title, "Update App");
  EXPECT_EQ(box.text, "Installed by the system's package manager: update it there.");
}

TEST(HeaderMenu, TheServersVersionTextIsShownAsItIsNeverAsMarkup) {
  const std::string markup = "<b>9.9.9</b><img src='x'><a href='https://x'>update</a>";
  nlohmann::json routes;
  routes["/latest/trevana/linux/current_version.txt"] = {{"body", markup + "\n"}};
  test::HttpsTestServer server(routes);
  test::ScopedEnv vendor("TREVANA_VENDOR_BASE_URL", server.url(""));
  test::ScopedEnv trust("TREVANA_CA_BUNDLE", test::test_certificates().ca_pem.string());
  Window w(test::install_dir(), true);
  ASSERT_FALSE(w.app->core->offline);
  auto* label = static_cast<HeaderMenuPanel*>(w.panel())->latest_version_label;
  QTest::mouseClick(w.button(), Qt::LeftButton);
  EXPECT_EQ(label->text().toStdString(), markup);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Shown character for character: as wide as the text itself, not as "9.9.9" in bold.
  EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()));
}

}  // namespace
}  // namespace trevana
