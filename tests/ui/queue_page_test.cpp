// The Queue & Activity page over a real core: its controls bound both ways, the search dialog's
// answers, Select All, the operation buttons during a queue operation, the details on a
// double-click, and the debug page's line cap.
#include "ui/queue/queue_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/dialogs/search_dialog.h"
#include "ui/dialogs/text_dialog.h"
#include "ui/frame/status_line.h"
#include "ui/queue/details_window.h"
#include "ui/queue/queue_view_proxy.h"
#include "window_fixture.h"

namespace trevana::test {
namespace {

// Drives the search dialog, the queue page, its details window and the debug page through their
// own widgets, then compares what they show with the settings, queue, state file and logs of the
// core behind them. Each fixture test gets a fresh window and core, so no queue, selection or
// search carries over from one test to the next. Where a result is read straight after a click or
// a set, it has to be there before that call returns; log lines are read after the event loop has
// turned.
class QueuePageTest : public WindowFixture {
 protected:
  // The base goes first because it builds trevana_window. setCurrentWidget takes a page of the tab
  // widget, so it is given the parent of queue_view and not queue_view itself.
  void SetUp() override {
    WindowFixture::SetUp();
    trevana_window->main_view_tabs->setCurrentWidget(trevana_window->queue_view->parentWidget());
  }
  // Picks an entry of a drop-down as a user does.
  static void pick(QComboBox* combo, const QString& text) {
    // findText gives -1 for an unknown entry. The assertion then leaves this helper but not the
    // calling test, which goes on with a recorded failure.
    const int index = combo->findText(text);
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // Qt emits activated for a choice made by the user but not for setCurrentIndex, so the signal
    // is sent by hand.
    emit combo->activated(index);
  }
  QueueActivityPage& activity() { return *trevana_window->queue_activity_page; }
  QueuePage& page() { return *activity().queue_page; }
  std::string status_text() { return activity().status_tab->toPlainText().toStdString(); }
};

TEST(SearchDialog, AnswersOfEachWayToCloseIt) {
  app();
  struct Case {
    const char* name;
    std::function<void(SearchDialog&)> act;
    // Keeps two outcomes apart: an empty string means "search for nothing", nullopt means the
    // dialog was dismissed and the old search stands.
    std::optional<QString> answer;
  } cases[] = {
      {"Search", [](SearchDialog& d) { d.search_button()->click(); }, QString("movie")},
      {"Return", [](SearchDialog& d) { QTest::keyClick(d.entry(), Qt::Key_Return); },
       QString("movie")},
      {"Clear", [](SearchDialog& d) { d.clear_button()->click(); }, QString()},
      {"Cancel", [](SearchDialog& d) { d.cancel_button()->click(); }, std::nullopt},
      {"Escape", [](SearchDialog& d) { QTest::keyClick(d.entry(), Qt::Key_Escape); }, std::nullopt},
      {"close", [](SearchDialog& d) { d.close(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case closes its dialog, so each one needs a new dialog.
    SearchDialog dialog(nullptr, "old");
    dialog.show();
    EXPECT_EQ(dialog.entry()->text(), "old");
    EXPECT_EQ(dialog.entry()->selectedText(), "old");  // all of it selected, ready to replace
    // The spaces show that an accepted answer is trimmed. The dismissing cases get the same text,
    // which shows that typed text is dropped there.
    dialog.entry()->setText("  movie  ");
    c.act(dialog);
    EXPECT_FALSE(dialog.isVisible()) << c.name;
    EXPECT_EQ(dialog.answer(), c.answer) << c.name;
  }
}

TEST(SearchDialog, CentredOnItsOwner) {
  app();
  QWidget owner;
  owner.setGeometry(100, 80, 1000, 700);
  SearchDialog dialog(&owner, "");
  dialog.centre_on(&owner);
  // Half the spare width goes to the left: in a frame 1000 px wide a dialog of 400 px starts 300
  // px from the frame's left edge. A dialog larger than its owner would give a negative offset;
  // the max with 0 lines it up with the owner's left or top edge instead.
  const QRect frame = owner.frameGeometry();
  EXPECT_EQ(dialog.x(), frame.x() + std::max(0, (frame.width() - dialog.width()) / 2));
  EXPECT_EQ(dialog.y(), frame.y() + std::max(0, (frame.height() - dialog.height()) / 2));
}

TEST_F(QueuePageTest, SearchFromTheDialogNarrowsTheListAndCancelKeepsIt) {
  add(clips({"Holiday.mp4", "movies/Other.mp4", "Third.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  ASSERT_EQ(page().queue_visible_total->text(), "Total: 3");
  // The main window is not shown in this test, so isVisible would be false throughout; isVisibleTo
  // asks whether the button would appear if the page did.
  EXPECT_FALSE(page().queue_clear_search_button->isVisibleTo(&page()));

  // Answers the dialog that the search button opens.
  auto answer_with = [&](const QString& text, QPushButton* (SearchDialog::*button)() const) {
    // The timer has to be set before the click: it fires in the event loop that turns while the
    // modal dialog is open, and the click returns once the dialog is answered.
    QTimer::singleShot(0, [=] {
      auto* dialog = qobject_cast<SearchDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->entry()->setText(text);
      (dialog->*button)()->click();
    });
    page().queue_search_button->click();
  };
  answer_with("  MOVIES  ", &SearchDialog::search_button);
  EXPECT_EQ(page().proxy()->search(), "MOVIES");
  // "Other.mp4" itself does not contain the word, so this one match comes from the folder part of
  // its path, in another letter case.
  EXPECT_EQ(page().queue_visible_total->text(), "Total: 1");
  EXPECT_TRUE(page().queue_clear_search_button->isVisibleTo(&page()));

  answer_with("holiday", &SearchDialog::cancel_button);
  // "holiday" would also leave one row, so the total alone could not tell a kept search from a
  // replaced one.
  EXPECT_EQ(page().proxy()->search(), "MOVIES");
  EXPECT_EQ(page().queue_visible_total->text(), "Total: 1");

  answer_with("", &SearchDialog::search_button);  // an empty search is a clear
  EXPECT_EQ(page().queue_visible_total->text(), "Total: 3");
  EXPECT_FALSE(page().queue_clear_search_button->isVisibleTo(&page()));

  page().apply_search("third");
  page().queue_clear_search_button->click();
  EXPECT_EQ(page().queue_visible_total->text(), "Total: 3");
}

TEST_F(QueuePageTest, ControlsAndSettingsFollowEachOther) {
  Settings& s = core().settings;
  // Setting -> control.
  s.at("dest_folder").set(std::string("/out/put"));
  s.at("max_retries").set(7LL);
  s.at("concurrent_encodes").set(4LL);
  s.at("queue_filter").set(std::string("Failed"));
  EXPECT_EQ(page().dest_entry->text(), "/out/put");
  EXPECT_EQ(page().max_retries_spin->value(), 7);
  EXPECT_EQ(page().parallel_spin->value(), 4);
  EXPECT_EQ(page().queue_filter_combo->currentText(), "Failed");
  EXPECT_EQ(page().proxy()->filter(), "Failed");

  // Control -> setting, as a user changes them.
  page().dest_entry->clear();
  // Typed key by key into a field just cleared; otherwise the text would be added to "/out/put".
  QTest::keyClicks(page().dest_entry, "/x");
  EXPECT_EQ(s.text("dest_folder"), "/x");
  page().max_retries_spin->stepDown();
  EXPECT_EQ(s.integer("max_retries"), 6);
  page().parallel_spin->stepUp();
  EXPECT_EQ(s.integer("concurrent_encodes"), 5);
  EXPECT_EQ(core().flags.concurrent_encode_limit.load(), 5);  // the runner's handler ran
  pick(page().queue_filter_combo, "Done");
  EXPECT_EQ(s.text("queue_filter"), "Done");
  EXPECT_EQ(page().proxy()->filter(), "Done");

  // The boxes' ranges.
  page().parallel_spin->setValue(12);
  // A spin box clamps what it is given, and the setting receives the clamped value: 12 becomes 8
  // and 0 becomes 1 here, and 11 retries become 10 below.
  EXPECT_EQ(s.integer("concurrent_encodes"), 8);
  page().parallel_spin->setValue(0);
  EXPECT_EQ(s.integer("concurrent_encodes"), 1);
  page().max_retries_spin->setValue(11);
  EXPECT_EQ(s.integer("max_retries"), 10);
}

TEST_F(QueuePageTest, SelectAllTakesTheVisibleRowsOnlyAndLogsTheCount) {
  add(clips({"a.mp4", "b.mp4", "c.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  page().apply_search("b.mp4");
  page().queue_list->setFocus();
  QTest::keyClick(page().queue_list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(page().selected_ids().size(), 1u);
  // The log line reaches the status tab through the event loop, so it is given a moment to arrive.
  pump_for(50ms);
  EXPECT_NE(status_text().find("✅ Selected all 1 visible queue item(s)."), std::string::npos)
      << status_text();

  page().queue_clear_search();
  page().select_all_button->click();
  EXPECT_EQ(page().selected_ids().size(), 3u);
}

TEST_F(QueuePageTest, OperationButtonsWaitForTheRunningOperation) {
  // Reports progress to the page directly with no real operation running: a text, a percentage
  // that may be unknown, and whether the operation has ended.
  page().show_queue_operation({"Scanning folder...", std::nullopt, false});
  for (QPushButton* b :
       {page().queue_pick_files_button, page().queue_batch_folder_button,
        page().retry_failed_button, page().sync_plan_button, page().force_run_button}) {
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  }
  for (QPushButton* b : {page().remove_button, page().up_button, page().down_button,
                         page().clear_queue_button, page().select_all_button}) {
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  }
  // A maximum of 0 puts a QProgressBar into its busy state, used while the percentage is unknown.
  EXPECT_EQ(page().queue_action_progress->maximum(), 0);  // animated
  page().show_queue_operation({"Finished adding 2 file(s)", 100.0, true});
  EXPECT_TRUE(page().sync_plan_button->isEnabled());
  EXPECT_EQ(page().queue_action_status->message(), "Finished adding 2 file(s)");
  EXPECT_EQ(page().queue_action_progress->value(), 100);
}

TEST_F(QueuePageTest, DoubleClickOpensTheDetailsOfTheFirstSelectedRow) {
  add(clips({"first.mp4", "second.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  root->show();
  pump_for(50ms);
  page().on_queue_select();  // nothing selected: nothing opens
  EXPECT_TRUE(root->findChildren<TextDialog*>().isEmpty());

  const QModelIndex second = page().proxy()->index(1, 0);
  // Emitting the signal below sends no mouse event, so nothing would select the row as a real
  // double-click does. The index comes from the proxy because the view's selection model works on
  // the proxy's rows.
  page().queue_list->selectionModel()->select(
      second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  emit page().queue_list->doubleClicked(second);
  const auto dialogs = root->findChildren<TextDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs[0]->windowTitle(), "Details - second.mp4");
  EXPECT_EQ(dialogs[0]->size(), QSize(920, 620));
  EXPECT_TRUE(dialogs[0]->text_area()->isReadOnly());
  // The item's report: its status, the probed source and what the plan makes of it.
  const std::string text = dialogs[0]->text_area()->toPlainText().toStdString();
  // rfind with position 0 can match at the very start only, so this is a "starts with" check.
  EXPECT_EQ(text.rfind("Status:\n  status     = pending\n", 0), 0u) << text;
  EXPECT_NE(text.find("  resolution = 160x120\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Source audio tracks (1):\n  1. AAC |"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRules:\n"), std::string::npos) << text;
  dialogs[0]->close();
}

// A record stored without the audio track list is probed again while the source exists (and the
// queue saved); with the source gone the stored record is shown as it is.
TEST_F(QueuePageTest, DetailsOfAnOldRecordProbeTheSourceAgainWhileItExists) {
  add(clips({"kept.mp4", "gone.mp4"}, media::sdr_h264_aac(160, 120, 1.0)));
  const auto items = core().queue.snapshot();
  ASSERT_EQ(items.size(), 2u);
  for (const QueueItem& item : items)
    core().queue.update(item.id, [](QueueItem& stored) {
      // Only codec and resolution are kept, so has_streams is false until the source is probed
      // again.
      stored.src_info = QuickRecord::from_json({{"codec", "h264"}, {"res", "160x120"}});
    });
  std::filesystem::remove(path_from_utf8(items[1].src_path));
  const struct {
    long long id;
    bool probed;
    const char* audio;
  } cases[] = {{items[0].id, true, "Source audio tracks (1):"},
               {items[1].id, false, "Source audio tracks (0):\n  (none)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto saves = core().state_file->save_count();
    TextDialog* details = show_queue_details_popup(root.get(), core(), c.id);
    ASSERT_NE(details, nullptr);
    EXPECT_NE(details->text_area()->toPlainText().toStdString().find(c.audio), std::string::npos)
        << details->text_area()->toPlainText().toStdString();
    EXPECT_EQ(core().queue.get(c.id)->src_info.has_streams(), c.probed);
    // Writes out a pending save first, so that the count compared next is final.
    core().state_file->flush();
    EXPECT_EQ(core().state_file->save_count() > saves, c.probed);
    details->close();
  }
  // The queue holds two items and neither has this id.
  EXPECT_EQ(show_queue_details_popup(root.get(), core(), 9999), nullptr);
}

TEST_F(QueuePageTest, DebugPageCapCountsLogicalLinesNotWrappedOnes) {
  activity().debug_tab->resize(200, 200);  // every line below wraps several times
  // The start-up encoder check writes its own lines first; the cap counts them too.
  ASSERT_TRUE(pump_until(
      [&] { return activity().debug_tab->toPlainText().contains("Encoder detection complete"); }));
  const int before = core().logs.debug_visible_lines();
  // With fewer than 1000 lines there beforehand, all of them fall among the oldest 1000, and the
  // first line left is one written below.
  ASSERT_LT(before, 1000);
  const std::string padding(300, 'x');
  for (int i = 1; i <= 5001 - before; ++i)
    core().debug("line " + std::to_string(i) + " " + padding);
  pump_for(50ms);
  EXPECT_EQ(core().logs.debug_visible_lines(), 4001);
  // The log's own count and the widget's must agree, although each padded line takes up several
  // rows on screen.
  EXPECT_EQ(activity().debug_tab->line_count(), 4001);
  EXPECT_TRUE(
      activity().debug_tab->toPlainText().startsWith(QString("line %1 ").arg(1001 - before)));
}

}  // namespace
}  // namespace trevana::test
