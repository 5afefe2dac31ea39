#include "ui/qt_host.h"

#include <QApplication>
#include <QMessageBox>

#include "app/ui_tasks.h"
#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/queue/queue_page.h"

namespace trevana {

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QtHost::QtHost(QObject* parent) : QObject(parent) {}

void QtHost::attach_queue(UiTaskQueue* queue) {
  queue_ = queue;
  wake_ui_thread();  // tasks queued before the host was attached
}

void QtHost::attach_activity_page(QueueActivityPage* page) {
  page_ = page;
  if (page) page->set_progress_source([this] { return take_progress(); });
}

void QtHost::wake_ui_thread() {
  // Coalesce wake-ups: one queued drain runs every task waiting at that moment.
  if (wake_pending_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &QtHost::drain, Qt::QueuedConnection);
}

void QtHost::drain() {
  wake_pending_ = false;
  ++drain_depth_;
  if (queue_) queue_->process_ui_tasks();
  --drain_depth_;
  flush_logs();
}

void QtHost::schedule_flush() {
  if (drain_depth_ > 0 || flush_pending_) return;  // a drain flushes when it ends
  flush_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flush_pending_ = false;
        flush_logs();
      },
      Qt::QueuedConnection);
}

void QtHost::flush_logs() {
  if (!page_) {
    pending_status_.clear();
    pending_debug_.clear();
    return;
  }
  if (!pending_status_.isEmpty()) {
    page_->status_tab->append_text(pending_status_);
    pending_status_.clear();
  }
  if (!pending_debug_.isEmpty()) {
    page_->debug_tab->append_text(pending_debug_);
    pending_debug_.clear();
  }
}

std::optional<ProgressDisplay> QtHost::take_progress() {
  std::optional<ProgressDisplay> taken;
  taken.swap(pending_progress_);
  return taken;
}

bool QtHost::has_status_view() const { return !page_.isNull(); }

void QtHost::append_status_line(std::string_view line) {
  if (!page_) return;
  pending_status_ += to_qstring(line);
  pending_status_ += QLatin1Char('\n');
  schedule_flush();
}

bool QtHost::has_debug_view() const { return !page_.isNull(); }

void QtHost::append_debug_text(std::string_view text) {
  if (!page_) return;
  pending_debug_ += to_qstring(text);
  pending_debug_ += QLatin1Char('\n');
  schedule_flush();
}

void QtHost::remove_first_debug_lines(int count) {
  if (!page_) return;
  flush_logs();  // the lines to remove may still be waiting in the batch
  page_->debug_tab->remove_first_lines(count);
}

void QtHost::append_history_text(std::string_view text) {
  if (page_) page_->history_tab->append_text(to_qstring(text), false);
}

void QtHost::set_history_text(std::string_view text) {
  if (page_) page_->history_tab->replace_text(to_qstring(text));
}

void QtHost::set_statistics_text(std::string_view text) {
  if (page_) page_->stats_tab->replace_text(to_qstring(text));
}

void QtHost::set_current_file_label(std::string_view text) {
  // Through the progress snapshot, so that it keeps its order with the progress redraws.
  ProgressDisplay display;
  display.current_file_text = std::string(text);
  show_progress(display);
  if (page_) page_->poll_progress();
}

void QtHost::show_progress(const ProgressDisplay& display) {
  if (!pending_progress_) {
    pending_progress_ = display;
    return;
  }
  ProgressDisplay& merged = *pending_progress_;
  if (display.current_file_text) merged.current_file_text = display.current_file_text;
  if (display.file_progress) merged.file_progress = display.file_progress;
  if (display.file_progress_label) merged.file_progress_label = display.file_progress_label;
  if (display.queue_progress) merged.queue_progress = display.queue_progress;
  if (display.queue_progress_label) merged.queue_progress_label = display.queue_progress_label;
  if (display.has_active_list) {
    merged.has_active_list = true;
    merged.active_header = display.active_header;
    merged.active_rows = display.active_rows;
  }
}

void QtHost::show_run_buttons(const RunButtons& buttons) {
  if (page_) page_->apply_run_buttons(buttons);
}

void QtHost::show_queue_operation(const QueueOperationDisplay& display) {
  if (page_) page_->queue_page->show_queue_operation(display);
}

void QtHost::show_queue_row(const QueueItem& item) {
  if (page_) page_->queue_page->show_queue_row(item);
}

void QtHost::show_queue_rows(const std::vector<QueueItem>& items) {
  if (page_) page_->queue_page->show_queue_rows(items);
}

QWidget* QtHost::dialog_parent() const {
  if (dialog_owner_) return dialog_owner_;
  return QApplication::activeWindow();
}

void QtHost::show_info(std::string_view title, std::string_view message) {
  QMessageBox::information(dialog_parent(), to_qstring(title), to_qstring(message));
}

void QtHost::show_warning(std::string_view title, std::string_view message) {
  QMessageBox::warning(dialog_parent(), to_qstring(title), to_qstring(message));
}

void QtHost::show_error(std::string_view title, std::string_view message) {
  QMessageBox::critical(dialog_parent(), to_qstring(title), to_qstring(message));
}

bool QtHost::ask_yes_no(std::string_view title, std::string_view message) {
  return QMessageBox::question(dialog_parent(), to_qstring(title), to_qstring(message)) ==
         QMessageBox::Yes;
}

}  // namespace trevana
