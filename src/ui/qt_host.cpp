#include "ui/qt_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "app/ui_tasks.h"

namespace trevana {

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

namespace {

void append_and_scroll(QPlainTextEdit* view, const QString& text) {
  QTextCursor cursor(view->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

QWidget* dialog_parent() { return QApplication::activeWindow(); }

}  // namespace

QtHost::QtHost(QObject* parent) : QObject(parent) {}

void QtHost::attach_queue(UiTaskQueue* queue) {
  queue_ = queue;
  wake_ui_thread();  // tasks queued before the host was attached
}

void QtHost::wake_ui_thread() {
  // Coalesce wake-ups: one queued drain runs every task waiting at that moment.
  if (wake_pending_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &QtHost::drain, Qt::QueuedConnection);
}

void QtHost::drain() {
  wake_pending_ = false;
  // One time-boxed slice per event-loop turn, so the window paints between slices.
  if (queue_ && queue_->drain(std::chrono::milliseconds(6))) wake_ui_thread();
}

namespace {
QString joined_lines(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) text += to_qstring(line) + '\n';
  return text;
}
}  // namespace

void QtHost::append_status_lines(const std::vector<std::string>& lines) {
  if (status_view_) append_and_scroll(status_view_, joined_lines(lines));
}

void QtHost::append_debug_lines(const std::vector<std::string>& lines) {
  if (debug_view_) append_and_scroll(debug_view_, joined_lines(lines));
}

void QtHost::remove_first_debug_lines(int count) {
  if (!debug_view_) return;
  QTextCursor cursor(debug_view_->document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, count);
  cursor.removeSelectedText();
}

void QtHost::append_history_text(std::string_view text) {
  if (!history_view_) return;
  QTextCursor cursor(history_view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(to_qstring(text));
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
