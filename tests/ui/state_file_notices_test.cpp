// The window tells the person when the queue was not saved and when another program holds it: one
// dialog per notice, and the controls that would change a queue held elsewhere stay off.
#include "ui/dialogs/state_file_notices.h"

#include <QMessageBox>
#include <QPushButton>

#include "queue/state_file_io.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/queue/queue_page.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

class StateFileNoticesTest : public WindowFixture {
 protected:
  QueuePage& page() { return *trevana_window->queue_activity_page->queue_page; }
  std::vector<QPushButton*> queue_changing_buttons() {
    QueuePage& p = page();
    return {p.queue_pick_files_button,
            p.queue_batch_folder_button,
            p.remove_button,
            p.up_button,
            p.down_button,
            p.retry_failed_button,
            p.clear_queue_button,
            p.sync_plan_button,
            p.force_run_button};
  }
  int message_boxes() { return static_cast<int>(root->findChildren<QMessageBox*>().size()); }
  // Closes a dialog as its OK button does; it deletes itself.
  static void dismiss(QMessageBox* box) {
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(StateFileNoticesTest, AQueueHeldElsewhereIsSaidOnceAndItsChangesStayOff) {
  for (QPushButton* button : queue_changing_buttons()) EXPECT_TRUE(button->isEnabled());
  const fs::path lock_path = core().state_file->lock_path();
  trevana_window.reset();
  root.reset();
  StateFileLock other_program(lock_path);
  ASSERT_EQ(other_program.state(), StateFileLock::State::Held);

  root = std::make_unique<QMainWindow>();
  trevana_window = std::make_unique<TrevanaWindow>(root.get(), AppCore::Options{install.path()});
  ASSERT_TRUE(
      pump_until([&] { return trevana_window->state_file_notices->queue_locked_dialog(); }));
  QMessageBox* box = trevana_window->state_file_notices->queue_locked_dialog();
  EXPECT_EQ(box->windowTitle(), "Queue in use");
  EXPECT_TRUE(box->text().startsWith(to_qstring(QUEUE_LOCKED_MESSAGE)))
      << box->text().toStdString();
  EXPECT_TRUE(box->isVisible());
  for (QPushButton* button : queue_changing_buttons())
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();

  // The end of a queue operation, which turns its buttons back on, leaves them off; the queue
  // staying locked opens no second dialog.
  page().show_queue_operation({"Queue tools ready", 100.0, true});
  for (QPushButton* button : queue_changing_buttons())
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  dismiss(box);
  core().state_file->save_queue_state();
  pump_for(200ms);
  EXPECT_EQ(message_boxes(), 0);
  EXPECT_TRUE(core().state_file->locked_elsewhere());
}

TEST_F(StateFileNoticesTest, AFailedSaveIsSaidOnceForEachRunOfFailures) {
  const fs::path state_path = core().queue_state_path;
  auto failing_save = [&] {
    fs::create_directories(state_path);  // a folder where the file goes: the rename fails
    core().state_file->save_queue_state();
  };
  failing_save();
  ASSERT_TRUE(pump_until([&] { return trevana_window->state_file_notices->save_failed_dialog(); }));
  QMessageBox* box = trevana_window->state_file_notices->save_failed_dialog();
  EXPECT_EQ(box->windowTitle(), "Queue not saved");
  EXPECT_TRUE(box->text().startsWith("⚠️ Failed to save queue state"))
      << box->text().toStdString();
  EXPECT_TRUE(core().state_file->last_save_error().has_value());

  // Further failures of the same run add nothing; the queue's controls stay on.
  core().state_file->save_queue_state();
  pump_for(200ms);
  EXPECT_EQ(message_boxes(), 1);
  for (QPushButton* button : queue_changing_buttons()) EXPECT_TRUE(button->isEnabled());
  dismiss(box);

  // A save that works ends the run; the next failure is said again.
  fs::remove(state_path);
  core().state_file->save_queue_state();
  EXPECT_FALSE(core().state_file->last_save_error().has_value());
  fs::remove(state_path);
  failing_save();
  EXPECT_TRUE(pump_until([&] { return trevana_window->state_file_notices->save_failed_dialog(); }));
  EXPECT_EQ(message_boxes(), 1);
}

}  // namespace
}  // namespace trevana::test
