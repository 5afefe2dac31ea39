// What a person sees right after doing something: the answer on the status line of the page in
// front, the question before many items go, the history that replaces its placeholder, and the
// hardware targets that cannot run here.
#include <gtest/gtest.h>

#include <QTreeView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "options_page_test_access.h"
#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/frame/status_line.h"
#include "ui/options/options_view.h"
#include "ui/options/video_page.h"
#include "ui/queue/queue_page.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

class FeedbackTest : public WindowFixture {
 protected:
  StatusLine* options_line() { return trevana_window->options_view->status_line; }
  StatusLine* activity_line() { return trevana_window->queue_activity_page->status_line; }

  // Answers the next question box with `button` once it shows; the text it asked lands in the
  // returned string.
  static std::shared_ptr<QString> answer_next_question(QMessageBox::StandardButton button) {
    auto asked = std::make_shared<QString>();
    QTimer::singleShot(0, [asked, button] {
      pump_until([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 10s);
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *asked = box->text();
        box->button(button)->click();
      }
    });
    return asked;
  }
};

TEST_F(FeedbackTest, TheAnswerToAButtonAppearsOnTheStatusLineOfTheViewInFront) {
  // Start on an empty queue, pressed while the Queue & Activity view is in front.
  trevana_window->main_view_tabs->setCurrentIndex(1);
  trevana_window->queue_activity_page->start_button->click();
  ASSERT_TRUE(pump_until([&] { return !activity_line()->message().isEmpty(); }, 10s));
  EXPECT_EQ(activity_line()->message(), "⚠️ Queue is empty.");
  EXPECT_EQ(activity_line()->toolTip(), "⚠️ Queue is empty.");
  EXPECT_TRUE(options_line()->message().isEmpty());

  // The same core line while the Options view is in front shows there.
  trevana_window->main_view_tabs->setCurrentIndex(0);
  core().runner->start_queue_thread();
  ASSERT_TRUE(pump_until([&] { return !options_line()->message().isEmpty(); }, 10s));
  EXPECT_EQ(options_line()->message(), "⚠️ Queue is empty.");
  // A long answer never widens the window: it is cut to the line.
  core().logs.feedback(std::string(400, 'x'));
  ASSERT_TRUE(pump_until([&] { return options_line()->message().size() == 400; }, 10s));
  EXPECT_LT(options_line()->text().size(), 400);
  EXPECT_LE(options_line()->width(), trevana_window->options_view->width());
}

TEST_F(FeedbackTest, ClearQueueAndRemovingSeveralItemsAskFirst) {
  add(clips({"a.mp4", "b.mp4", "c.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  QueuePage& page = *trevana_window->queue_activity_page->queue_page;
  auto asked = answer_next_question(QMessageBox::No);
  page.clear_queue_button->click();
  EXPECT_EQ(*asked, "Remove all 3 items from the queue?");
  EXPECT_EQ(core().queue.snapshot().size(), 3u);

  page.queue_list->selectAll();
  asked = answer_next_question(QMessageBox::Yes);
  page.remove_button->click();
  EXPECT_EQ(*asked, "Remove 3 items from the queue?");
  EXPECT_TRUE(core().queue.snapshot().empty());
}

TEST_F(FeedbackTest, TheHistoryPlaceholderGoesWithTheFirstEntry) {
  LogView* history = trevana_window->queue_activity_page->history_tab;
  EXPECT_EQ(history->toPlainText(), "History appears after the first conversion.\n");
  core().logs.append_history_text("a.mp4: ⏭ Skipped (already HEVC)\n");
  ASSERT_TRUE(pump_until([&] { return history->toPlainText().contains("a.mp4"); }, 10s));
  EXPECT_EQ(history->toPlainText(), "a.mp4: ⏭ Skipped (already HEVC)\n");
  core().logs.append_history_text("b.mp4: ⏭ Skipped (already HEVC)\n");
  ASSERT_TRUE(pump_until([&] { return history->toPlainText().contains("b.mp4"); }, 10s));
  EXPECT_EQ(history->toPlainText(),
            "a.mp4: ⏭ Skipped (already HEVC)\nb.mp4: ⏭ Skipped (already HEVC)\n");
}

TEST_F(FeedbackTest, AHardwareTargetThatCannotRunIsMarkedWithItsReason) {
  const auto& video = OptionsPageTestAccess::widgets(*trevana_window->options_view->pages.video);
  // The start-up check of this installation folder first (its own findings are replaced below).
  ASSERT_TRUE(pump_until([&] { return core().encoder_check && core().encoder_check->applied(); }));
  core().settings_web->set_hardware_availability({});
  EXPECT_TRUE(video.hardware_hint_label->isHidden());  // nothing to say: all can run
  HardwareAvailability nvidia;
  nvidia.target = "Nvidia GPU";
  nvidia.encoder = "h264_nvenc";
  nvidia.offered = true;
  nvidia.reason = "no NVIDIA driver is installed";
  nvidia.detail = "h264_nvenc: Cannot load libcuda.so.1";
  core().settings_web->set_hardware_availability({nvidia});
  EXPECT_FALSE(video.hardware_hint_label->isHidden());
  EXPECT_EQ(video.hardware_hint_label->text(),
            "Not available here: Nvidia GPU (no NVIDIA driver is installed).");
  const int index = video.hardware_target_combo->findText("Nvidia GPU");
  EXPECT_EQ(video.hardware_target_combo->itemData(index, Qt::ToolTipRole).toString(),
            "Not available here: no NVIDIA driver is installed (h264_nvenc: Cannot load "
            "libcuda.so.1)");
  EXPECT_FALSE(video.hardware_target_combo->itemData(0, Qt::ToolTipRole).isValid());  // CPU
}

}  // namespace
}  // namespace trevana::test
