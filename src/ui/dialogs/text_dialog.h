// A read-only text window: a title header, a word-wrapped text area (selectable and copyable) and
// a "Close" button. The details of a queue item open in one.
//
// It belongs to its owner and becomes application-modal right after it opens, without a nested
// event loop: `open_text_dialog` returns at once and the core's work keeps flowing. The window
// deletes itself when closed.
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

class QPlainTextEdit;

namespace trevana {

class TextDialog : public QDialog {
  Q_OBJECT
 public:
  TextDialog(QWidget* owner, const QString& title, const QString& body, QSize size);

  QPlainTextEdit* text_area() const { return text_; }

 private:
  QPlainTextEdit* text_ = nullptr;
};

// Opens a text window (default size 900 x 600, at least 560 x 420) and returns it.
TextDialog* open_text_dialog(QWidget* owner, const QString& title, const QString& body,
                             QSize size = QSize(900, 600));

}  // namespace trevana
