// A page's status line: one line of text that answers what the person just did (the feedback of
// the core, Host::show_feedback), where they are looking. A text too long for the line is cut
// with "…" and shown whole as the tool tip, so a long answer never widens the window; a feedback
// line empties itself after a while, so an old answer is not taken for a new one.
//
// UI thread only.
#pragma once

#include <QLabel>
#include <QTimer>

namespace trevana {

class StatusLine : public QLabel {
  Q_OBJECT
 public:
  static constexpr int SHOWN_FOR_MS = 30000;

  // `clear_after_ms`: how long a message stays; 0 keeps it until the next one.
  explicit StatusLine(QWidget* parent = nullptr, int clear_after_ms = SHOWN_FOR_MS);

  // Shows the text (the whole of it also as the tool tip) and starts the time it stays.
  void show_message(const QString& text);
  // The whole text shown now ("" when empty).
  const QString& message() const { return message_; }

  // Any width will do (the text is cut to it); always the height of one line, also when empty.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A theme's font arrives after the text: the line's size and cut follow it.
  void changeEvent(QEvent* event) override;

 private:
  void refresh_elision();

  QString message_;
  int clear_after_ms_;
  QTimer clear_timer_;
};

}  // namespace trevana
