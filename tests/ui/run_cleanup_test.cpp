// "Run Cleanup" on the real window: the folder chooser, the walk on a worker, and its lines in the
// Status Log.
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "options_page_test_access.h"
#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/options/cleanup_page.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

class RunCleanupTest : public WindowFixture {
 protected:
  // Answers the next folder chooser with `folder`, or cancels it when `folder` is empty.
  void answer_folder_chooser(const fs::path& folder) {
    QTimer::singleShot(0, [folder] {
      QFileDialog* dialog = nullptr;
      pump_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
      }, 20s);
      ASSERT_NE(dialog, nullptr);
      if (folder.empty()) {
        dialog->reject();
        return;
      }
      dialog->setDirectory(QString::fromStdString(folder.string()));
      static_cast<QDialog*>(dialog)->accept();  // the chooser takes its current folder
    });
  }
  std::string status_text() {
    return trevana_window->queue_activity_page->status_tab->toPlainText().toStdString();
  }
  QPushButton* run_button() {
    return OptionsPageTestAccess::widgets(*root->findChild<CleanupPage*>()).run_cleanup_button;
  }
};

TEST_F(RunCleanupTest, RenamesInTheChosenFolderOnAWorkerAndNeverReplacesAFile) {
  const fs::path tree = work / "library";
  fs::create_directories(tree / "Show_converted");
  std::ofstream(tree / "a_converted.mp4") << "new";
  std::ofstream(tree / "b_converted.mp4") << "new";
  std::ofstream(tree / "b.mp4") << "kept";  // the shortened name is taken
  core().settings.at("cleanup_rename_files").set(true);
  core().settings.at("cleanup_rename_folders").set(true);

  answer_folder_chooser(tree);
  run_button()->click();
  ASSERT_TRUE(pump_until([&] { return status_text().find("Manual cleanup complete") != std::string::npos; }));
  EXPECT_TRUE(fs::exists(tree / "a.mp4"));
  EXPECT_TRUE(fs::exists(tree / "Show"));
  EXPECT_TRUE(fs::exists(tree / "b_converted.mp4"));
  EXPECT_EQ(read_file(tree / "b.mp4"), "kept");

  // No folder chosen: nothing runs.
  answer_folder_chooser({});
  run_button()->click();
  ASSERT_TRUE(pump_until([&] { return status_text().find("Cleanup cancelled: no folder selected") != std::string::npos; }));
}

}  // namespace
}  // namespace trevana::test
