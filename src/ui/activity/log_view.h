// One page of activity text (Status Log, Debug Log, History, Progress): a read-only, word-wrapped
// plain-text view that the bridge fills in batches.
//
// Line counts are logical lines, that is text blocks: a long line wrapped over several screen
// lines is still one line, so trimming the oldest lines removes whole messages.
//
// UI thread only.
#pragma once

#include <QPlainTextEdit>

namespace trevana {

class LogView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Appends the text exactly as given at the end; with `scroll`, shows the end afterwards.
  void append_text(const QString& text, bool scroll = true);
  // Deletes the first `count` logical lines (fewer when the view holds fewer).
  void remove_first_lines(int count);
  // Replaces the whole text.
  void replace_text(const QString& text);
  // Logical lines in the view, not counting the empty line after a final line break.
  int line_count() const;
};

}  // namespace trevana
