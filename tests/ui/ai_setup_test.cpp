#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "options_page_test_access.h"
#include "qt_app.h"
#include "support/https_test_server.h"
#include "support/test_env.h"
#include "ui/dialogs/ai_setup_runner.h"
#include "ui/options/options_view.h"
#include "ui/options/upscale_page.h"
#include "ui/trevana_window.h"

namespace trevana {
namespace {

using test::qt_app;
namespace fs = std::filesystem;

TEST(AiSetup, DownloadRunsOnAWorkerWithProgressAndReportsAServerError) {
  qt_app();
  test::TempDir config, install{"trevana_install"};
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // An installation of its own, so the engine folder is not made in the shared build tree.
  for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"})
    fs::create_symlink(test::install_dir() / tool, install / tool);
  test::HttpsTestServer server(nlohmann::json::object());  // every path answers 404
  test::ScopedEnv trust{"TREVANA_CA_BUNDLE", test::test_certificates().ca_pem.string()};
  test::ScopedEnv base{"TREVANA_AI_ENGINE_BASE_URL", server.url("/qor_ai_engines")};

  QMainWindow root;
  TrevanaWindow app(&root, AppCore::Options{install.path()});
  root.show();
  QSignalSpy finished(app.ai_setup, &AiSetupRunner::finished);
  QStringList boxes;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->windowTitle() + "|" + box->text();
      box->accept();
    }
  });
  answer.start(20);

  OptionsPageTestAccess::widgets(*app.options_view->pages.upscale).ai_setup_button->click();
  // The button returns at once: the download runs on its worker, the progress dialog shows.
  EXPECT_TRUE(app.ai_setup->running());
  ASSERT_NE(app.ai_setup->progress_dialog(), nullptr);
  EXPECT_TRUE(app.ai_setup->progress_dialog()->isVisible());
  app.ai_setup->download_ai_engine();  // a second press while one runs does nothing

  ASSERT_TRUE(test::process_events_until([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_FALSE(app.ai_setup->running());
  EXPECT_EQ(boxes, QStringList{"AI Engine Download|Server error: HTTP error 404"});
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(test::process_events_until([&] { return !app.ai_setup->progress_dialog(); },
                                         std::chrono::seconds(5)));
}

}  // namespace
}  // namespace trevana
