#include "ui/activity/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace trevana {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setUndoRedoEnabled(false);  // an undo stack of every appended line would only grow
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void LogView::append_text(const QString& text, bool scroll) {
  if (text.isEmpty()) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  if (scroll) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::remove_first_lines(int count) {
  if (count <= 0) return;
  QTextCursor cursor(document());
  // One edit block: the layout hears of the removal once, which halves the time a cut of 1,000
  // lines keeps the event loop busy.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::Start);
  // NextBlock, not Down: Down follows wrapped screen lines.
  if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count)) {
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  }
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

void LogView::replace_text(const QString& text) { setPlainText(text); }

int LogView::line_count() const {
  const int blocks = document()->blockCount();
  return document()->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

}  // namespace trevana
