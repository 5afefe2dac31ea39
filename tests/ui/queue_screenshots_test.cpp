// Pictures of the Queue & Activity page with three encodes running, the Active Encodes window and
// the Details window, written under build/tests/screenshots/ for a person to look at.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "queue/progress_registry.h"
#include "ui/activity/active_encodes_window.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/dialogs/text_dialog.h"
#include "ui/queue/details_window.h"
#include "ui/queue/queue_page.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

// Four clips go into the real window's queue with a limit of three, and the test waits until three
// encodes are well under way before it grabs the page, the Active Encodes window and the Details
// window in turn. The pictures share one running batch, so the label and row checks hold only
// while those encodes are still going.
class QueueScreenshots : public WindowFixture {};

TEST_F(QueueScreenshots, ThreeEncodesRunning) {
  ::setenv("TREVANA_FFMPEG_REALTIME", "1", 1);
  // The tab widget selects by the page it holds, which here is the parent of queue_view.
  trevana_window->main_view_tabs->setCurrentWidget(trevana_window->queue_view->parentWidget());
  root->resize(1480, 940);
  root->show();
  core().settings.at("concurrent_encodes").set(3LL);
  // One clip more than the limit, so one stays waiting in the pictures.
  add(clips({"Holiday 2019.mp4", "Birthday party.mp4", "Concert/Encore.mp4", "Garden.mp4"},
            media::sdr_h264_long(20)));
  auto* page = trevana_window->queue_activity_page;
  ASSERT_TRUE(core().runner->start_queue_thread());
  ASSERT_TRUE(pump_until([&] {
    const auto active = core().progress->active_encodes();
    if (active.size() < 3) return false;
    for (const auto& [path, encode] : active) {
      // Waiting for 10 on each encode keeps near-empty progress bars out of the picture.
      if (encode.progress < 10) return false;
    }
    return true;
  }));
  pump_for(600ms);  // the progress timer has read the newest snapshot
  EXPECT_EQ(page->current_file_label->text(), "Encoding 3 files concurrently");
  EXPECT_EQ(page->start_button->text(), "Running");
  save_screenshot(root.get(), "queue_activity_running");

  page->show_active_progress_window();
  auto* active = page->active_progress_window();
  ASSERT_NE(active, nullptr);
  pump_for(600ms);
  EXPECT_EQ(active->row_count(), 3);
  EXPECT_EQ(active->header_label()->text(), "Active encodes (3)");
  save_screenshot(active, "active_encodes");
  active->close();

  TextDialog* details = show_queue_details_popup(root.get(), core(), core().queue.snapshot()[0].id);
  ASSERT_NE(details, nullptr);
  pump_for(100ms);
  save_screenshot(details, "details");
  details->close();
}

}  // namespace
}  // namespace trevana::test
