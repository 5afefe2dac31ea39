#include "ui/qt_host.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <chrono>

#include "app/ui_tasks.h"
#include "ui/activity/log_view.h"
#include "ui/activity/queue_activity_page.h"
#include "ui/queue/queue_page.h"

namespace trevana {

namespace {

// One drain slice: long enough to take a burst of lines in one insertion, short enough that the
// window paints at a steady rate between slices.
constexpr auto DRAIN_SLICE = std::chrono::milliseconds(6);
// The least time from the start of one slice to the start of the next: one frame.
constexpr int DRAIN_PACE_MS = 16;

QString joined_lines(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) {
    text += to_qstring(line);
    text += QLatin1Char('\n');
  }
  return text;
}

}  // namespace

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QtHost::QtHost(QObject* parent) : QObject(parent) {
  pace_timer_.setSingleShot(true);
  pace_timer_.setTimerType(Qt::PreciseTimer);
  connect(&pace_timer_, &QTimer::timeout, this, &QtHost::drain_slice);
}

void QtHost::attach_queue(UiTaskQueue* queue) {
  queue_ = queue;
  wake_ui_thread();  // tasks queued before the host was attached
}

void QtHost::attach_activity_page(QueueActivityPage* page) { page_ = page; }

void QtHost::wake_ui_thread() {
  // Coalesce wake-ups: one queued slice however many wake-ups arrive before it runs.
  if (wake_pending_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &QtHost::drain_slice, Qt::QueuedConnection);
}

void QtHost::drain_slice() {
  // Too soon after the last slice: come back when the frame is over. Wake-ups stay coalesced
  // meanwhile (the pending flag stays set).
  if (since_last_slice_.isValid() && since_last_slice_.elapsed() < DRAIN_PACE_MS) {
    if (!pace_timer_.isActive())
      pace_timer_.start(DRAIN_PACE_MS - static_cast<int>(since_last_slice_.elapsed()));
    return;
  }
  since_last_slice_.start();
  wake_pending_ = false;
  if (queue_ && queue_->drain(DRAIN_SLICE)) wake_ui_thread();
}

void QtHost::drain() {
  wake_pending_ = false;
  if (queue_) queue_->process_ui_tasks();
}

bool QtHost::has_status_view() const { return !page_.isNull(); }

void QtHost::append_status_lines(const std::vector<std::string>& lines) {
  if (page_) page_->status_tab->append_text(joined_lines(lines));
}

bool QtHost::has_debug_view() const { return !page_.isNull(); }

void QtHost::append_debug_lines(const std::vector<std::string>& lines) {
  if (page_) page_->debug_tab->append_text(joined_lines(lines));
}

void QtHost::remove_first_debug_lines(int count) {
  if (page_) page_->debug_tab->remove_first_lines(count);
}

void QtHost::append_history_text(std::string_view text) {
  if (page_) page_->history_tab->append_text(to_qstring(text), false);
}

void QtHost::show_feedback(std::string_view line) {
  if (feedback_view_) feedback_view_(to_qstring(line));
}

void QtHost::set_history_text(std::string_view text) {
  if (page_) page_->history_tab->replace_text(to_qstring(text));
}

void QtHost::set_statistics_text(std::string_view text) {
  if (page_) page_->stats_tab->replace_text(to_qstring(text));
}

void QtHost::show_run_buttons(const RunButtons& buttons) {
  if (page_) page_->apply_run_buttons(buttons);
}

void QtHost::show_queue_operation(const QueueOperationDisplay& display) {
  if (page_) page_->queue_page->show_queue_operation(display);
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

std::optional<std::string> QtHost::choose_folder(std::string_view title) {
  const QString folder = QFileDialog::getExistingDirectory(dialog_parent(), to_qstring(title));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

}  // namespace trevana
